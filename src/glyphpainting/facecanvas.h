#pragma once

#include "glyphcache.h"

#include <QColor>
#include <QList>
#include <QRect>

#include <vector>

class QPainter;

namespace glyphpainting {

// Where a window that draws itself puts its fills and text: Qt's painter on a backing store, or
// the X server itself (ServerCanvas).
class FaceCanvas
{
public:
    virtual ~FaceCanvas() = default;
    virtual void fill(const QRect &rect, const QColor &colour) = 0;
    // Draws the run in colour, nothing outside clip.
    virtual void text(const TextRun &run, const QColor &colour, const QRect &clip) = 0;
};

class PainterCanvas : public FaceCanvas
{
public:
    explicit PainterCanvas(QPainter &painter) : painter_(painter) {}
    void fill(const QRect &rect, const QColor &colour) override;
    void text(const TextRun &run, const QColor &colour, const QRect &clip) override;

private:
    QPainter &painter_;
};

// Glyphs of many lines gathered to be drawn with one call for each font and colour: the call
// costs more than a few glyphs' blending. Each line's area must have been filled first, and
// only the painter's clip applies.
class GlyphBatch
{
public:
    // The run's glyphs whose ink reaches into within.
    void add(const TextRun &run, const QColor &colour, const QRect &within);
    // Draws what was added and forgets it.
    void draw(QPainter &painter);

private:
    struct Lines
    {
        const GlyphCache *cache;
        QRgb colour;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Lines> lines_;
};

} // namespace glyphpainting
