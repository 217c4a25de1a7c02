#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace glyphpainting {

class GlyphCache;

// Glyphs of one font placed on a line.
struct GlyphGroup
{
    GlyphCache *cache = nullptr;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;
};

// One line of text placed where QPainter::drawText would place it; characters the font lacks
// come from the fonts Qt falls back to, one group each.
struct TextRun
{
    std::vector<GlyphGroup> groups;
    // What the glyphs' outlines cover.
    QRectF outlines;
    // How far the line advances.
    qreal width = 0;

    QRect inkBounds() const { return glyphInk(outlines); }

    // The pixels that glyphs with these outlines may touch: what antialiasing adds beyond them
    // and what hinting may move them by.
    static QRect glyphInk(const QRectF &outlines)
    {
        return outlines.isNull() ? QRect() : outlines.toAlignedRect().adjusted(-2, -2, 2, 2);
    }
};

// A font's glyphs for text drawn many times a second. Digits and signs map to glyphs and
// advances once, so a new number is placed without shaping; other text is shaped when it is
// set. Each glyph is rasterised once for each fraction of a pixel it is drawn at. One cache
// serves every window that shows the same font, for as long as the program runs.
class GlyphCache
{
public:
    static GlyphCache &forFont(const QFont &font);
    static GlyphCache &forRawFont(const QRawFont &font);

    const QRawFont &rawFont() const { return raw_; }

    // Text centred in box, as a label aligned to its centre draws it.
    TextRun centred(QStringView text, const QRectF &box);
    // Text whose line's top-left corner lies at topLeft, as QTextLayout::draw places it.
    TextRun at(QStringView text, QPointF topLeft);
    // The width of text on one line.
    qreal width(QStringView text);

    // A glyph's outline, from its origin.
    QRectF outline(quint32 glyph);

    // From a line's left, how far the pixels of two texts drawn at the same place may differ:
    // the ink of the glyphs after their common start, in either. Empty (left above right) for
    // equal texts; none when either text is shaped, whose glyphs may move against their
    // neighbours.
    struct Span
    {
        qreal left;
        qreal right;
        // The wider text's width.
        qreal width;
    };
    std::optional<Span> changedSpan(QStringView before, QStringView after);
    qreal lineHeight() const { return raw_.ascent() + raw_.descent(); }

    // A glyph's coverage when its origin lies at fraction (of a pixel, multiples of 1/64): an
    // 8-bit alpha image, and the pixel in it on which the origin lies.
    struct Mask
    {
        QImage alpha;
        QPoint origin;
    };
    const Mask &mask(quint32 glyph, QPointF fraction);
    // The mask's key, unique within this cache.
    static quint32 maskKey(quint32 glyph, QPointF fraction);
    // A number unique to this cache within the process.
    quint32 serial() const { return serial_; }

    explicit GlyphCache(const QRawFont &font, const QFont &font_);

private:
    struct Glyph
    {
        quint32 index = 0;
        qreal advance = 0;
        // Its outline, from its origin.
        QRectF outline;
    };
    // Glyphs placed along a line whose top-left corner is (0, 0), with the line's size.
    struct Line
    {
        TextRun run;
        qreal width = 0;
        qreal height = 0;
    };
    // The glyph of a character placed without shaping; none for others.
    const Glyph *simpleGlyph(char16_t c);
    bool placeSimple(QStringView text, GlyphGroup &group, Line &line);
    // Shaped text is kept, as texts come back: a bounded number of lines.
    const Line &line(QStringView text);
    TextRun placed(const Line &line, QPointF topLeft) const;

    QFont font_;
    QRawFont raw_;
    quint32 serial_;
    // By character: those placed without shaping are all ASCII.
    std::array<std::optional<Glyph>, 128> glyphs_;
    QHash<quint32, Mask> masks_;
    QHash<quint32, QRectF> outlines_;
    QHash<QString, Line> lines_;
    Line simpleLine_;
};

} // namespace glyphpainting
