#include "bandfill.h"

#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <utility>

namespace instruments {

namespace {

// Fewer than the raster engine's 96: rowSpans never counts too few.
constexpr int MaxSpans = 95;

using Points = QVarLengthArray<QPointF, 32>;

// One step of Sutherland and Hodgman's clipping: what of the polygon lies on the inside of one
// straight edge. The cut points are put exactly on the edge, so that neighbouring pieces meet.
template <typename Inside, typename Cut>
void clipTo(const Points &in, Points &out, Inside inside, Cut cut)
{
    out.clear();
    const qsizetype count = in.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF &a = in[i];
        const QPointF &b = in[(i + 1) % count];
        const bool keepA = inside(a);
        if (keepA)
            out.append(a);
        if (keepA != inside(b))
            out.append(cut(a, b));
    }
}

enum class Axis { Rows, Columns };

// What of the polygon lies between two lines across rows (y = low and y = high) or columns.
template <Axis axis>
void clipBetween(const Points &in, double low, double high, Points &out, Points &scratch)
{
    const auto along = [](const QPointF &p) { return axis == Axis::Rows ? p.y() : p.x(); };
    const auto crossing = [&](const QPointF &a, const QPointF &b, double at) {
        const double t = (at - along(a)) / (along(b) - along(a));
        return axis == Axis::Rows ? QPointF(a.x() + t * (b.x() - a.x()), at)
                                  : QPointF(at, a.y() + t * (b.y() - a.y()));
    };
    clipTo(
        in, scratch, [&](const QPointF &p) { return along(p) >= low; },
        [&](const QPointF &a, const QPointF &b) { return crossing(a, b, low); });
    clipTo(
        scratch, out, [&](const QPointF &p) { return along(p) <= high; },
        [&](const QPointF &a, const QPointF &b) { return crossing(a, b, high); });
}

// At most how many spans the rasteriser makes of one pixel row: every cell an edge crosses in it
// is a span of its own, and so may be the run of full cover after it.
int rowSpans(const Points &polygon, int row)
{
    int spans = 0;
    const qsizetype count = polygon.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF &a = polygon[i];
        const QPointF &b = polygon[(i + 1) % count];
        const double low = std::min(a.y(), b.y());
        const double high = std::max(a.y(), b.y());
        if (high <= row || low >= row + 1 || high == low)
            continue;
        const double within = std::min(high, row + 1.0) - std::max(low, double(row));
        const double across = std::abs(b.x() - a.x()) * within / (high - low);
        spans += int(std::ceil(across)) + 2;
    }
    return spans;
}

void fillPiece(QPainter *painter, const Points &piece, Qt::FillRule rule)
{
    if (piece.size() >= 3)
        painter->drawPolygon(piece.constData(), int(piece.size()), rule);
}

// The whole pixels that the points reach along one coordinate: the first, and the one past the
// last.
template <typename Coordinate>
std::pair<int, int> pixelExtent(const Points &points, Coordinate coordinate)
{
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(), [&](const QPointF &a, const QPointF &b) {
            return coordinate(a) < coordinate(b);
        });
    return {int(std::floor(coordinate(*low))), int(std::ceil(coordinate(*high)))};
}

// A row too busy for one fill, such as under a needle lying almost flat, in columns.
void fillRowInColumns(QPainter *painter, const Points &row, int spans, Qt::FillRule rule)
{
    const auto [first, last] = pixelExtent(row, [](const QPointF &p) { return p.x(); });
    const int columns = spans / MaxSpans + 1;
    const int width = std::max(1, (last - first + columns - 1) / columns);
    Points piece, scratch;
    for (int x = first; x < last; x += width) {
        clipBetween<Axis::Columns>(row, x, x + width, piece, scratch);
        fillPiece(painter, piece, rule);
    }
}

void fillDevicePolygon(QPainter *painter, const Points &polygon, Qt::FillRule rule)
{
    if (polygon.size() < 3)
        return;
    const auto [top, last] = pixelExtent(polygon, [](const QPointF &p) { return p.y(); });
    Points piece, scratch;
    int row = top;
    int spans = rowSpans(polygon, row);
    while (row < last) {
        if (spans > MaxSpans) {
            clipBetween<Axis::Rows>(polygon, row, row + 1, piece, scratch);
            if (piece.size() >= 3)
                fillRowInColumns(painter, piece, spans, rule);
            ++row;
            spans = row < last ? rowSpans(polygon, row) : 0;
            continue;
        }
        int end = row + 1;
        int next = 0;
        while (end < last) {
            next = rowSpans(polygon, end);
            if (spans + next > MaxSpans)
                break;
            spans += next;
            ++end;
        }
        clipBetween<Axis::Rows>(polygon, row, end, piece, scratch);
        fillPiece(painter, piece, rule);
        row = end;
        spans = next;
    }
}

// Runs fill with the painter set to draw in device pixels and without an outline. Only the
// raster engine's fills are known to add up exactly; elsewhere it returns false.
template <typename Fill> bool inDevicePixels(QPainter *painter, Fill fill)
{
    if (!painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster)
        return false;
    const QTransform toDevice = painter->deviceTransform();
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    if (!invertible)
        return true; // nothing shows of a shape squashed flat
    painter->save();
    painter->setPen(Qt::NoPen);
    // The device's own part of the transformation (its pixel ratio) stays under what is set.
    painter->setWorldTransform(fromDevice * painter->worldTransform());
    fill(toDevice);
    painter->restore();
    return true;
}

} // namespace

void fillInBands(QPainter *painter, const QPointF *points, int count)
{
    const bool done = inDevicePixels(painter, [&](const QTransform &toDevice) {
        Points polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon.append(toDevice.map(points[i]));
        fillDevicePolygon(painter, polygon, Qt::OddEvenFill);
    });
    if (!done) {
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(points, count);
        painter->restore();
    }
}

void fillInBands(QPainter *painter, const QPainterPath &path)
{
    const bool done = inDevicePixels(painter, [&](const QTransform &toDevice) {
        const QPolygonF outline = path.toFillPolygon(toDevice);
        fillDevicePolygon(painter, Points(outline.begin(), outline.end()), path.fillRule());
    });
    if (!done)
        painter->fillPath(path, painter->brush());
}

void strokeInBands(QPainter *painter, const QLineF &line, const QPen &pen)
{
    QPainterPath path(line.p1());
    path.lineTo(line.p2());
    painter->save();
    painter->setBrush(pen.brush());
    fillInBands(painter, QPainterPathStroker(pen).createStroke(path));
    painter->restore();
}

} // namespace instruments
