#include "facecanvas.h"

#include <QGlyphRun>
#include <QPainter>

namespace glyphpainting {

void PainterCanvas::fill(const QRect &rect, const QColor &colour)
{
    painter_.fillRect(rect, colour);
}

// A painter clips at a cost: where the glyphs lie inside clip anyway, they are drawn without.
void PainterCanvas::text(const TextRun &run, const QColor &colour, const QRect &clip)
{
    const bool clipped = !clip.contains(run.inkBounds());
    if (clipped) {
        painter_.save();
        painter_.setClipRect(clip, Qt::IntersectClip);
    }
    const QPen pen = painter_.pen();
    painter_.setPen(colour);
    QGlyphRun glyphs;
    for (const GlyphGroup &group : run.groups) {
        glyphs.setRawFont(group.cache->rawFont());
        glyphs.setGlyphIndexes(QList<quint32>(group.glyphs.begin(), group.glyphs.end()));
        glyphs.setPositions(QList<QPointF>(group.positions.begin(), group.positions.end()));
        painter_.drawGlyphRun(QPointF(0, 0), glyphs);
    }
    if (clipped)
        painter_.restore();
    else
        painter_.setPen(pen);
}

} // namespace glyphpainting
