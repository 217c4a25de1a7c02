#pragma once

#include <QPointF>

class QPainter;
class QLineF;
class QPainterPath;
class QPen;

namespace instruments {

// Fills a polygon (odd-even) with the painter's brush and no outline, in pieces cut along whole
// device pixel rows, and along whole columns where one row is too busy. A smoothed fill gives
// each pixel the share of it that the shape covers, so the pieces share no pixel and together
// give the pixels of one fill. Qt's raster engine hands every blending fill of 96 spans or more
// to its thread pool and waits for it: a translucent needle shadow in one piece costs the
// program several wake-ups of other threads per paint, in pieces none. An opaque needle is not
// handed out, but in pieces it costs the rasteriser fewer instructions than whole.
void fillInBands(QPainter *painter, const QPointF *points, int count);

// The same for a path, with its own fill rule.
void fillInBands(QPainter *painter, const QPainterPath &path);

// Draws a line with a pen of its own as the fill of the line's outline: the pixels of
// QPainter::drawLine with that pen, but from the same pieces as fillInBands.
void strokeInBands(QPainter *painter, const QLineF &line, const QPen &pen);

} // namespace instruments
