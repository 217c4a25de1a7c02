#include "facecanvas.h"

#include <QGlyphRun>
#include <QPainter>

namespace glyphpainting {

void PainterCanvas::fill(const QRect &rect, const QColor &colour)
{
    painter_.fillRect(rect, colour);
}

void PainterCanvas::text(const TextRun &run, const QColor &colour, const QRect &clip)
{
    painter_.save();
    painter_.setClipRect(clip, Qt::IntersectClip);
    painter_.setPen(colour);
    QGlyphRun glyphs;
    for (const GlyphGroup &group : run.groups) {
        glyphs.setRawFont(group.cache->rawFont());
        glyphs.setGlyphIndexes(QList<quint32>(group.glyphs.begin(), group.glyphs.end()));
        glyphs.setPositions(QList<QPointF>(group.positions.begin(), group.positions.end()));
        painter_.drawGlyphRun(QPointF(0, 0), glyphs);
    }
    painter_.restore();
}

} // namespace glyphpainting
