/*
 * One glyph cache per font, kept for the whole run of the program in a static map keyed by family,
 * style name, pixel size, hinting and style. line places text on a line whose top-left corner is
 * the origin. Digits and signs take cached glyphs and advances without shaping, in a single reused
 * line. Other text is shaped with QTextLayout and kept, up to 1024 lines. placed moves a line to a
 * corner, snapping it to 64ths of a pixel, and centred, at and width build on it. mask rasterises
 * one glyph at one sub-pixel fraction into a cached alpha image.
 */
#include "glyphcache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <tuple>

namespace glyphpainting {

namespace {

using FontKey = std::tuple<QString, QString, qreal, int, int>;

FontKey keyOf(const QRawFont &font)
{
    return {font.familyName(), font.styleName(), font.pixelSize(), int(font.hintingPreference()),
            int(font.style())};
}

// The map holds unique_ptrs, so a reference from forFont or forRawFont stays valid as more fonts
// are added. Entries are never removed.
std::map<FontKey, std::unique_ptr<GlyphCache>> &caches()
{
    static std::map<FontKey, std::unique_ptr<GlyphCache>> all;
    return all;
}

// Positions come in 64ths of a pixel, as Qt keeps them.
int sixtyFourths(qreal fraction)
{
    // Clamped because rounding can reach 64. A fraction of 0.5 gives 32, and 0.999 gives
    // lround(63.94) = 64, which becomes 63.
    return qBound(0, int(std::lround(fraction * 64)), 63);
}

// A glyph's place as a painter finds it: the line's corner cut to 64ths of a pixel (towards
// zero) first, the glyph's offset within the line added then. Cut the other way round a glyph
// may fall a 64th off, onto another of the rasteriser's fractions.
QPointF placedGlyph(QPointF lineOrigin, QPointF offset)
{
    // For example, a corner x of 10.3 gives 659.2 sixty-fourths, cut to 659, which is 10.296875,
    // before the glyph's offset is added.
    return {std::trunc(lineOrigin.x() * 64) / 64 + offset.x(),
            std::trunc(lineOrigin.y() * 64) / 64 + offset.y()};
}

// Characters whose glyphs no font joins or moves against their neighbours.
bool placedAlone(char16_t c)
{
    // All of these are ASCII, which is what lets glyphs_ hold just 128 entries.
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u',' ||
           c == u' ' || c == u':' || c == u'%';
}

} // namespace

GlyphCache &GlyphCache::forRawFont(const QRawFont &font)
{
    // Used for the fallback fonts that shaping returns. Such a cache starts with a default QFont,
    // which forFont may replace later.
    auto &cache = caches()[keyOf(font)];
    if (!cache)
        cache = std::make_unique<GlyphCache>(font, QFont());
    return *cache;
}

GlyphCache &GlyphCache::forFont(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    // A fallback cache may already exist for this raw font with a default QFont. The real font is
    // stored into it so that later shaping uses it.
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

const GlyphCache::Glyph *GlyphCache::simpleGlyph(char16_t c)
{
    // Checked before glyphs_ is indexed, which keeps c below 128.
    if (!placedAlone(c))
        return nullptr;
    std::optional<Glyph> &found = glyphs_[c];
    if (!found) {
        const QList<quint32> indexes = raw_.glyphIndexesForString(QString(QChar(c)));
        // A character that maps to several glyphs, or to glyph 0 because the font lacks it, is
        // left to shaping.
        if (indexes.size() != 1 || indexes.front() == 0)
            return nullptr;
        Glyph glyph;
        glyph.index = indexes.front();
        glyph.advance = raw_.advancesForGlyphIndexes(indexes).front().x();
        glyph.outline = raw_.boundingRect(glyph.index);
        found = glyph;
    }
    return &*found;
}

bool GlyphCache::placeSimple(QStringView text, GlyphGroup &group, Line &line)
{
    // The caller clears the group first. If some character is not simple, this returns false with
    // a partial group, and line then takes the shaping path instead.
    line.width = 0;
    line.run.outlines = QRectF();
    const qreal baseline = raw_.ascent();
    for (const QChar c : text) {
        const Glyph *glyph = simpleGlyph(c.unicode());
        if (!glyph)
            return false;
        group.glyphs.push_back(glyph->index);
        // Glyph origins sit on the baseline, one ascent below the line's top.
        group.positions.emplace_back(line.width, baseline);
        line.run.outlines |= glyph->outline.translated(line.width, baseline);
        line.width += glyph->advance;
    }
    return true;
}

std::optional<GlyphCache::Span> GlyphCache::changedSpan(QStringView before, QStringView after)
{
    qsizetype common = 0;
    // The length of the shared start. For "12.5" and "12.7" it is 3, so only the last glyph of
    // each counts.
    while (common < before.size() && common < after.size() && before[common] == after[common])
        ++common;
    // Starting at +inf and -inf, equal texts leave left above right, the empty span. width takes
    // the larger pen end of the two texts.
    Span span{qInf(), -qInf(), 0};
    for (const QStringView text : {before, after}) {
        qreal pen = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const Glyph *glyph = simpleGlyph(text[i].unicode());
            if (!glyph)
                return std::nullopt;
            // The left edge of a glyph's ink can lie left of its pen position, so span.left can
            // start before the common start's pen.
            if (i >= common) {
                span.left = qMin(span.left, pen + glyph->outline.left());
                span.right = qMax(span.right, pen + glyph->outline.right());
            }
            pen += glyph->advance;
        }
        span.width = qMax(span.width, pen);
    }
    return span;
}

const GlyphCache::Line &GlyphCache::line(QStringView text)
{
    // The simple line's storage is reused from one number to the next.
    Line &simple = simpleLine_;
    // Simple text always uses one group, from this cache's own font.
    simple.run.groups.resize(1);
    GlyphGroup &group = simple.run.groups.front();
    group.cache = this;
    group.glyphs.clear();
    group.positions.clear();
    if (placeSimple(text, group, simple)) {
        simple.height = lineHeight();
        return simple;
    }

    // Shaped lines are looked up by the whole string.
    const QString key = text.toString();
    auto found = lines_.find(key);
    if (found != lines_.end())
        return *found;
    constexpr qsizetype MaxLines = 1024;
    // At 1024 entries the whole store is emptied. A reference from line is therefore only good
    // until the next call, which may also overwrite simpleLine_.
    if (lines_.size() >= MaxLines)
        lines_.clear();
    Line shaped;
    // Shaped with font_, so QTextLayout can fall back to other fonts for characters this one
    // lacks.
    QTextLayout layout(key, font_);
    QTextOption option(Qt::AlignLeft);
    // ManualWrap keeps the text on a single line.
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(0x01000000);
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (textLine.isValid()) {
        shaped.width = textLine.horizontalAdvance();
        shaped.height = textLine.height();
        for (const QGlyphRun &glyphs : textLine.glyphRuns()) {
            // Each glyph run takes the cache of its own raw font, so fallback glyphs are later
            // drawn and masked with the right font.
            GlyphGroup shapedGroup{&forRawFont(glyphs.rawFont()), {}, {}};
            const QList<quint32> indexes = glyphs.glyphIndexes();
            const QList<QPointF> positions = glyphs.positions();
            shapedGroup.glyphs.assign(indexes.begin(), indexes.end());
            shapedGroup.positions.assign(positions.begin(), positions.end());
            // The outline of every shaped glyph, at its position, is joined into the line's ink.
            for (qsizetype i = 0; i < indexes.size(); ++i)
                shaped.run.outlines |=
                    glyphs.rawFont().boundingRect(indexes[i]).translated(positions[i]);
            shaped.run.groups.push_back(std::move(shapedGroup));
        }
    }
    return *lines_.insert(key, std::move(shaped));
}

TextRun GlyphCache::placed(const Line &line, QPointF topLeft) const
{
    // A copy, so the stored line keeps its corner at the origin. Each position becomes the snapped
    // corner plus its offset.
    TextRun run = line.run;
    for (GlyphGroup &group : run.groups) {
        for (QPointF &position : group.positions)
            position = placedGlyph(topLeft, position);
    }
    // The outlines move by the same snapped corner, so inkBounds matches where the glyphs land.
    run.outlines.translate(placedGlyph(topLeft, QPointF(0, 0)));
    run.width = line.width;
    return run;
}

// As QPainter::drawText(rect, Qt::AlignCenter, text) lays out one line: centred, the baseline
// one ascent below the line's top.
TextRun GlyphCache::centred(QStringView text, const QRectF &box)
{
    const Line &laid = line(text);
    return placed(laid, {box.x() + (box.width() - laid.width) / 2,
                         box.y() + (box.height() - laid.height) / 2});
}

TextRun GlyphCache::at(QStringView text, QPointF topLeft)
{
    return placed(line(text), topLeft);
}

qreal GlyphCache::width(QStringView text)
{
    return line(text).width;
}

QRectF GlyphCache::outline(quint32 glyph)
{
    auto found = outlines_.find(glyph);
    if (found == outlines_.end())
        found = outlines_.insert(glyph, raw_.boundingRect(glyph));
    return *found;
}

quint32 GlyphCache::maskKey(quint32 glyph, QPointF fraction)
{
    // Glyph index in the high bits, then 6 bits each for the x and y sixty-fourths. Glyph 5 at
    // (0.5, 0) gives 5<<12 | 32<<6 | 0 = 22528.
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

    // The image has two pixels of padding on every side of the glyph's bounds, plus one more pixel
    // for the shift by up to a pixel's fraction.
    constexpr int Pad = 2;
    const QRectF bounds = raw_.boundingRect(glyph);
    Mask mask;
    // The origin is set so that the bounds' left and top, rounded down, land on the padding. A
    // left of -1.3 floors to -2, which gives origin x 4.
    mask.origin = QPoint(Pad - int(std::floor(bounds.left())), Pad - int(std::floor(bounds.top())));
    const QSize size(int(std::ceil(bounds.width())) + 2 * Pad + 1,
                     int(std::ceil(bounds.height())) + 2 * Pad + 1);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // White on transparent, so each pixel's alpha is the coverage alone and can be applied in any
    // colour.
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
    // Alpha8 keeps only the coverage, one byte per pixel.
    mask.alpha = image.convertToFormat(QImage::Format_Alpha8);
    return *masks_.insert(key, std::move(mask));
}

} // namespace glyphpainting
