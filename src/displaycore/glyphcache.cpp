#include "glyphcache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <tuple>

namespace displaycore {

namespace {

using FontKey = std::tuple<QString, QString, qreal, int, int>;

FontKey keyOf(const QRawFont &font)
{
    return {font.familyName(), font.styleName(), font.pixelSize(), int(font.hintingPreference()),
            int(font.style())};
}

std::map<FontKey, std::unique_ptr<GlyphCache>> &caches()
{
    static std::map<FontKey, std::unique_ptr<GlyphCache>> all;
    return all;
}

// Positions come in 64ths of a pixel, as Qt keeps them.
int sixtyFourths(qreal fraction)
{
    return qBound(0, int(std::lround(fraction * 64)), 63);
}

// A glyph's place as a painter finds it: the line's corner cut to 64ths of a pixel (towards
// zero) first, the glyph's offset within the line added then. Cut the other way round a glyph
// may fall a 64th off, onto another of the rasteriser's fractions.
QPointF placed(QPointF lineOrigin, QPointF offset)
{
    return {std::trunc(lineOrigin.x() * 64) / 64 + offset.x(),
            std::trunc(lineOrigin.y() * 64) / 64 + offset.y()};
}

// Characters whose glyphs no font joins or moves against their neighbours.
bool placedAlone(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u',' ||
           c == u' ' || c == u':' || c == u'%';
}

} // namespace

GlyphCache &GlyphCache::forRawFont(const QRawFont &font)
{
    auto &cache = caches()[keyOf(font)];
    if (!cache)
        cache = std::make_unique<GlyphCache>(font, QFont());
    return *cache;
}

GlyphCache &GlyphCache::forFont(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    auto &cache = caches()[keyOf(raw)];
    if (!cache)
        cache = std::make_unique<GlyphCache>(raw, font);
    else if (cache->font_ == QFont())
        cache->font_ = font;
    return *cache;
}

GlyphCache::GlyphCache(const QRawFont &raw, const QFont &font)
    : font_(font), raw_(raw), serial_(quint32(caches().size()))
{}

bool GlyphCache::placeSimple(QStringView text, GlyphGroup &group, qreal &width)
{
    width = 0;
    for (const QChar c : text) {
        if (!placedAlone(c.unicode()))
            return false;
        auto found = glyphs_.find(c.unicode());
        if (found == glyphs_.end()) {
            Glyph glyph;
            const QList<quint32> indexes = raw_.glyphIndexesForString(QString(c));
            if (indexes.size() != 1 || indexes.front() == 0)
                return false;
            glyph.index = indexes.front();
            glyph.advance = raw_.advancesForGlyphIndexes(indexes).front().x();
            found = glyphs_.insert(c.unicode(), glyph);
        }
        group.glyphs.push_back(found->index);
        group.positions.emplace_back(width, 0);
        width += found->advance;
    }
    return true;
}

// As QPainter::drawText(rect, Qt::AlignCenter, text) lays out one line: centred, the baseline
// one ascent below the line's top.
TextRun GlyphCache::centred(QStringView text, const QRectF &box)
{
    TextRun run;
    GlyphGroup simple{this, {}, {}};
    qreal width = 0;
    if (placeSimple(text, simple, width)) {
        const qreal height = raw_.ascent() + raw_.descent();
        const QPointF origin(box.x() + (box.width() - width) / 2,
                             box.y() + (box.height() - height) / 2);
        for (QPointF &position : simple.positions)
            position = placed(origin, position + QPointF(0, raw_.ascent()));
        run.groups.push_back(std::move(simple));
        return run;
    }

    QTextLayout layout(text.toString(), font_);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return run;
    }
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QPointF origin(box.x() + (box.width() - line.horizontalAdvance()) / 2,
                         box.y() + (box.height() - line.height()) / 2);
    for (const QGlyphRun &shaped : line.glyphRuns()) {
        GlyphGroup group{&forRawFont(shaped.rawFont()), {}, {}};
        const QList<quint32> indexes = shaped.glyphIndexes();
        const QList<QPointF> positions = shaped.positions();
        group.glyphs.assign(indexes.begin(), indexes.end());
        group.positions.reserve(positions.size());
        for (const QPointF &position : positions)
            group.positions.push_back(placed(origin, position));
        run.groups.push_back(std::move(group));
    }
    return run;
}

quint32 GlyphCache::maskKey(quint32 glyph, QPointF fraction)
{
    return glyph << 12 | quint32(sixtyFourths(fraction.x())) << 6 |
           quint32(sixtyFourths(fraction.y()));
}

// Qt's own rasteriser draws the glyph, so that its coverage is what a painter would draw at
// that place; the mask keeps the coverage only, for any colour.
const GlyphCache::Mask &GlyphCache::mask(quint32 glyph, QPointF fraction)
{
    const quint32 key = maskKey(glyph, fraction);
    auto found = masks_.find(key);
    if (found != masks_.end())
        return *found;

    constexpr int Pad = 2;
    const QRectF bounds = raw_.boundingRect(glyph);
    Mask mask;
    mask.origin = QPoint(Pad - int(std::floor(bounds.left())), Pad - int(std::floor(bounds.top())));
    const QSize size(int(std::ceil(bounds.width())) + 2 * Pad + 1,
                     int(std::ceil(bounds.height())) + 2 * Pad + 1);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QGlyphRun run;
        run.setRawFont(raw_);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(mask.origin) + QPointF(sixtyFourths(fraction.x()) / 64.0,
                                                         sixtyFourths(fraction.y()) / 64.0)});
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    mask.alpha = image.convertToFormat(QImage::Format_Alpha8);
    return *masks_.insert(key, std::move(mask));
}

} // namespace displaycore
