/*
 * Implements FaceCanvas with a QPainter, and GlyphBatch, which merges glyphs from many lines into
 * one draw call for each font and colour. PainterCanvas::text sets the pen, and the clip when
 * needed, for each run and puts them back afterwards. GlyphBatch::add keeps only the glyphs whose
 * ink reaches the given area and groups them by glyph cache and RGBA. draw then sends one
 * drawGlyphRun per group and empties the batch.
 */
#include "facecanvas.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

namespace glyphpainting {

void PainterCanvas::fill(const QRect &rect, const QColor &colour)
{
    painter_.fillRect(rect, colour);
}

// A painter clips at a cost: where the glyphs lie inside clip anyway, they are drawn without.
void PainterCanvas::text(const TextRun &run, const QColor &colour, const QRect &clip)
{
    // inkBounds already includes a two-pixel margin for antialiasing, so a run counts as unclipped
    // only when that margin lies inside clip too.
    const bool clipped = !clip.contains(run.inkBounds());
    if (clipped) {
        // save and restore undo the clip and the pen together. In the unclipped path, only the pen
        // is put back by hand.
        painter_.save();
        painter_.setClipRect(clip, Qt::IntersectClip);
    }
    const QPen pen = painter_.pen();
    painter_.setPen(colour);
    QGlyphRun glyphs;
    for (const GlyphGroup &group : run.groups) {
        // One QGlyphRun is reused for every group. Positions are already absolute, so each group
        // is drawn from the origin.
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

void GlyphBatch::add(const TextRun &run, const QColor &colour, const QRect &within)
{
    for (const GlyphGroup &group : run.groups) {
        // Groups are matched by cache pointer and RGBA. The same font in two colours therefore
        // forms two groups, and so two draw calls.
        auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Lines &lines) {
            return lines.cache == group.cache && lines.colour == colour.rgba();
        });
        if (found == lines_.end())
            found = lines_.insert(lines_.end(), {group.cache, colour.rgba(), {}, {}});
        for (size_t i = 0; i < group.glyphs.size(); ++i) {
            const QRectF outline =
                group.cache->outline(group.glyphs[i]).translated(group.positions[i]);
            // The glyph's outline is moved to its position and widened by glyphInk's margin. A
            // glyph whose widened box misses within is left out, so only lines inside the area
            // being repainted are drawn.
            if (!TextRun::glyphInk(outline).intersects(within))
                continue;
            found->glyphs.append(group.glyphs[i]);
            found->positions.append(group.positions[i]);
        }
    }
}

void GlyphBatch::draw(QPainter &painter)
{
    const QPen pen = painter.pen();
    QGlyphRun glyphs;
    for (Lines &lines : lines_) {
        // A group can stay empty when every glyph added to it fell outside its area. It is skipped
        // rather than drawn.
        if (lines.glyphs.isEmpty())
            continue;
        painter.setPen(QColor::fromRgba(lines.colour));
        glyphs.setRawFont(lines.cache->rawFont());
        glyphs.setGlyphIndexes(lines.glyphs);
        glyphs.setPositions(lines.positions);
        painter.drawGlyphRun(QPointF(0, 0), glyphs);
    }
    // Clears every group, empty ones too, so the next frame starts again from nothing.
    lines_.clear();
    painter.setPen(pen);
}

} // namespace glyphpainting
