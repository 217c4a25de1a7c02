#include "shapelayer.h"

#include <QImage>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace instruments {

namespace {

// Qt's raster engine shares out a draw of this many spans or more.
constexpr int SharedSpans = 96;
// Larger shapes, and shapes farther out, are left to the painter: the layer is for needles.
constexpr double MaxSide = 4096;
constexpr double MaxCoordinate = 1 << 24;

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's blending rounds it.
inline QRgb byteMul(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

#if defined(__x86_64__)
// byteMul() on eight pixels at once.
__attribute__((target("avx2"))) inline __m256i byteMul8(__m256i x, __m256i a)
{
    const __m256i pairs = _mm256_set1_epi32(0x00ff00ff);
    const __m256i rounding = _mm256_set1_epi32(0x00800080);
    __m256i low = _mm256_mullo_epi32(_mm256_and_si256(x, pairs), a);
    low = _mm256_add_epi32(low, _mm256_and_si256(_mm256_srli_epi32(low, 8), pairs));
    low = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(low, rounding), 8), pairs);
    __m256i high = _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(x, 8), pairs), a);
    high = _mm256_add_epi32(high, _mm256_and_si256(_mm256_srli_epi32(high, 8), pairs));
    high = _mm256_andnot_si256(pairs, _mm256_add_epi32(high, rounding));
    return _mm256_or_si256(low, high);
}

// Lays a shape's colour on one row of the layer, eight pixels at a time, and clears the cells it
// read; the running sum of the cells is the cover, as in compose(). Each pixel becomes source +
// below × (1 - source's alpha), which leaves one the shape misses as it was and makes one it
// covers whole the colour. The last eight may reach past to, into the row's spare cells and
// pixels (Scratch::Spare).
__attribute__((target("avx2"))) void composeRowAvx2(float *cell, QRgb *pixel, int from, int to,
                                                    QRgb colour, bool oddEven)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256i opaque = _mm256_set1_epi32(255);
    const __m256i ink = _mm256_set1_epi32(int(colour));
    __m256 carried = zero;
    for (int column = from; column <= to; column += 8) {
        __m256 sum = _mm256_loadu_ps(cell + column);
        _mm256_storeu_ps(cell + column, zero);
        // Running sums within each half, then the lower half's total carried into the upper.
        sum =
            _mm256_add_ps(sum, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 4)));
        sum =
            _mm256_add_ps(sum, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(sum), 8)));
        const __m256 lowTotal = _mm256_permute_ps(sum, 0xff);
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(lowTotal, lowTotal, 0x08));
        sum = _mm256_add_ps(sum, carried);
        carried = _mm256_permute2f128_ps(_mm256_permute_ps(sum, 0xff), sum, 0x11);

        __m256 share = _mm256_andnot_ps(signBit, sum);
        if (oddEven) {
            share = _mm256_sub_ps(share,
                                  _mm256_mul_ps(two, _mm256_floor_ps(_mm256_mul_ps(share, half))));
            share = _mm256_min_ps(share, _mm256_sub_ps(two, share));
        } else {
            share = _mm256_min_ps(share, one);
        }
        const __m256i alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(share, full), half));
        const __m256i source = byteMul8(ink, alpha);
        const __m256i under = _mm256_sub_epi32(opaque, _mm256_srli_epi32(source, 24));
        auto *at = reinterpret_cast<__m256i *>(pixel + column);
        _mm256_storeu_si256(at, _mm256_add_epi32(source, byteMul8(_mm256_loadu_si256(at), under)));
    }
}

// KAVRO_NO_AVX2 in the environment keeps to the portable steps, as on a processor without them.
bool hasAvx2()
{
    static const bool has =
        __builtin_cpu_supports("avx2") && qEnvironmentVariableIsEmpty("KAVRO_NO_AVX2");
    return has;
}
#endif

// The scratch space of the layer, kept between paints: the image and a grid of cells whose
// running sums along a row are the shape's cover of each pixel (each cell holds how much the
// cover changes from the pixel before). Cells go back to zero as a row is read.
struct Scratch
{
    // Cells and pixels past the end of each row that the wide steps of composeRowAvx2() may
    // read and write; the cells stay zero and the pixels are never shown.
    static constexpr int Spare = 8;

    QImage image;
    std::vector<float> cells; // rows of width + 2 + Spare
    std::vector<int> first;   // per row, the first and last cell written
    std::vector<int> last;
    int width = 0;
    int height = 0;
    int stride = 0;

    void prepare(int w, int h)
    {
        width = w;
        height = h;
        stride = w + 2 + Spare;
        if (image.width() < w + Spare || image.height() < h)
            image = QImage(std::max(w + Spare, image.width()), std::max(h, image.height()),
                           QImage::Format_ARGB32_Premultiplied);
        uchar *const bits = image.bits();
        for (int y = 0; y < h; ++y)
            std::memset(bits + y * image.bytesPerLine(), 0, size_t(w) * sizeof(QRgb));
        const size_t cellCount = size_t(stride) * size_t(h);
        if (cells.size() < cellCount)
            cells.resize(cellCount, 0.0f);
        // Like the cells, a row's written span is reset as the row is read.
        if (first.size() < size_t(h)) {
            first.resize(size_t(h), INT_MAX);
            last.resize(size_t(h), -1);
        }
    }

    // Adds an edge, in the layer's pixels: the cover changes by the share of each pixel that lies
    // to the right of the edge, upwards edges taking away what downwards ones add.
    void addEdge(QPointF a, QPointF b)
    {
        if (a.y() == b.y())
            return;
        double direction = 1;
        if (a.y() > b.y()) {
            std::swap(a, b);
            direction = -1;
        }
        const double slope = (b.x() - a.x()) / (b.y() - a.y());
        const int top = std::max(0, int(std::floor(a.y())));
        const int bottom = std::min(height, int(std::ceil(b.y())));
        // Where the edge leaves each row is where it enters the next.
        double y0 = std::max(a.y(), double(top));
        double x0 = a.x() + (y0 - a.y()) * slope;
        float *cell = cells.data() + size_t(top) * size_t(stride);
        for (int row = top; row < bottom; ++row, cell += stride) {
            const double y1 = std::min(b.y(), row + 1.0);
            const double x1 = a.x() + (y1 - a.y()) * slope;
            const double rise = direction * (y1 - y0);
            const double left = std::clamp(std::min(x0, x1), 0.0, double(width));
            const double right = std::clamp(std::max(x0, x1), 0.0, double(width));
            y0 = y1;
            x0 = x1;
            const int firstColumn = int(left);
            const int lastColumn = int(right);
            if (firstColumn == lastColumn) {
                const double share = firstColumn + 1 - (left + right) / 2;
                cell[firstColumn] += float(rise * share);
                cell[firstColumn + 1] += float(rise * (1 - share));
            } else {
                // The share right of the edge, averaged over the edge's run through the row: a
                // triangle's worth in the column where the run starts, the same step more across
                // each column it crosses whole, and all but a triangle's worth in its last.
                const double run = 1 / (right - left);
                const double enter = firstColumn + 1 - left;
                const double leave = lastColumn + 1 - right;
                double before = enter * enter / 2 * run;
                cell[firstColumn] += float(rise * before);
                if (lastColumn > firstColumn + 1) {
                    cell[firstColumn + 1] +=
                        float(rise * ((firstColumn + 1.5 - left) * run - before));
                    const float step = float(rise * run);
                    for (int column = firstColumn + 2; column < lastColumn; ++column)
                        cell[column] += step;
                    before = (lastColumn - 0.5 - left) * run;
                }
                const double share = (lastColumn + 0.5 - left - leave * leave / 2) * run;
                cell[lastColumn] += float(rise * (share - before));
                cell[lastColumn + 1] += float(rise * (1 - share));
            }
            first[size_t(row)] = std::min(first[size_t(row)], firstColumn);
            last[size_t(row)] = std::max(last[size_t(row)], lastColumn + 1);
        }
    }

    // Lays the shape whose edges were added on the image in colour, and clears the cells.
    void compose(QRgb colour, Qt::FillRule rule)
    {
        uchar *const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        for (int row = 0; row < height; ++row) {
            const int from = first[size_t(row)];
            const int end = last[size_t(row)];
            if (from > end)
                continue;
            const int to = std::min(end, width - 1);
            float *cell = cells.data() + size_t(row) * size_t(stride);
            auto *pixel = reinterpret_cast<QRgb *>(bits + row * bytesPerLine);
#if defined(__x86_64__)
            if (hasAvx2()) {
                composeRowAvx2(cell, pixel, from, to, colour, rule == Qt::OddEvenFill);
                clearRow(row, cell, to, end);
                continue;
            }
#endif
            float cover = 0;
            uint alpha = 0;
            QRgb source = 0;
            uint under = 255;
            for (int column = from; column <= to; ++column) {
                // Inside a run of cells without change the cover, and so the colour, stays.
                if (const float change = cell[column]; change != 0) {
                    cell[column] = 0;
                    cover += change;
                    float share = std::abs(cover);
                    if (share > 1) {
                        if (rule == Qt::OddEvenFill) {
                            share = std::fmod(share, 2.0f);
                            share = share > 1 ? 2 - share : share;
                        } else {
                            share = 1;
                        }
                    }
                    alpha = uint(share * 255.0f + 0.5f);
                    source = alpha == 255 ? colour : byteMul(colour, alpha);
                    under = 255 - qAlpha(source);
                }
                if (alpha == 0)
                    continue;
                // The layer starts clear: the first shape lies on nothing.
                const QRgb below = pixel[column];
                pixel[column] = under == 0 || below == 0 ? source : source + byteMul(below, under);
            }
            clearRow(row, cell, to, end);
        }
    }

    // Clears the cells of a row that were written past its last pixel, and its written span.
    void clearRow(int row, float *cell, int to, int end)
    {
        std::fill(cell + to + 1, cell + end + 1, 0.0f);
        first[size_t(row)] = INT_MAX;
        last[size_t(row)] = -1;
    }
};

Scratch &scratch()
{
    thread_local Scratch space;
    return space;
}

void fillWithPainter(QPainter *painter, const QPointF *points, int count, const QColor &colour,
                     Qt::FillRule rule)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(points, count, rule);
    painter->restore();
}

} // namespace

ShapeLayer::ShapeLayer(QPainter *painter)
    : painter_(painter),
      raster_(painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster)
{}

void ShapeLayer::fill(const QPointF *points, int count, const QColor &colour, Qt::FillRule rule)
{
    if (!raster_) {
        fillWithPainter(painter_, points, count, colour, rule);
        return;
    }
    const QTransform toDevice = painter_->deviceTransform();
    const qsizetype first = points_.size();
    for (int i = 0; i < count; ++i)
        points_.append(toDevice.map(points[i]));
    addShape(first, colour, rule);
}

void ShapeLayer::fill(const QPainterPath &path, const QColor &colour)
{
    if (!raster_) {
        painter_->fillPath(path, colour);
        return;
    }
    // Curves are cut as finely as their size on the device needs.
    const QPolygonF outline = path.toFillPolygon(painter_->deviceTransform());
    const qsizetype first = points_.size();
    points_.append(outline.constData(), outline.size());
    addShape(first, colour, path.fillRule());
}

void ShapeLayer::addShape(qsizetype first, const QColor &colour, Qt::FillRule rule)
{
    const qsizetype count = points_.size() - first;
    if (count < 3) {
        points_.resize(first);
        return;
    }
    shapes_.append({first, count, colour, rule});
}

void ShapeLayer::fillOutlined(const QPointF *points, int count, const QColor &colour,
                              const QColor &edge, double width)
{
    if (count < 3)
        return;
    // The corners move along their mitres: outwards is to the left of the edges of a polygon
    // that turns clockwise on the screen.
    double area = 0;
    for (int i = 0; i < count; ++i) {
        const QPointF &a = points[i];
        const QPointF &b = points[(i + 1) % count];
        area += a.x() * b.y() - b.x() * a.y();
    }
    const double outwards = area > 0 ? width / 2 : -width / 2;
    const auto normal = [](const QPointF &from, const QPointF &to) {
        const QPointF along = to - from;
        const double length = std::hypot(along.x(), along.y());
        return length > 0 ? QPointF(along.y(), -along.x()) / length : QPointF();
    };
    QVarLengthArray<QPointF, 16> grown;
    QVarLengthArray<QPointF, 16> shrunk;
    for (int i = 0; i < count; ++i) {
        const QPointF &at = points[i];
        const QPointF n1 = normal(points[(i + count - 1) % count], at);
        const QPointF n2 = normal(at, points[(i + 1) % count]);
        // Far-reaching mitres of sharp corners are cut back.
        const double reach = outwards / std::max(0.25, 1 + QPointF::dotProduct(n1, n2));
        grown.append(at + (n1 + n2) * reach);
        shrunk.append(at - (n1 + n2) * reach);
    }
    fill(grown.constData(), count, edge);
    fill(shrunk.constData(), count, colour);
}

void ShapeLayer::stroke(const QLineF &line, const QPen &pen)
{
    QPainterPath path(line.p1());
    path.lineTo(line.p2());
    fill(QPainterPathStroker(pen).createStroke(path), pen.color());
}

void ShapeLayer::draw()
{
    if (shapes_.isEmpty())
        return;
    painter_->save();
    // In device pixels: what is left of the painter's transformation without its own is the
    // device's (its pixel ratio, a widget's place in its window), which is undone.
    painter_->resetTransform();
    painter_->setWorldTransform(painter_->deviceTransform().inverted());
    drawInDevicePixels();
    painter_->restore();
    points_.clear();
    shapes_.clear();
}

void ShapeLayer::drawInDevicePixels()
{
    double left = points_.front().x();
    double right = left;
    double top = points_.front().y();
    double bottom = top;
    bool finite = true;
    for (const QPointF &point : std::as_const(points_)) {
        finite = finite && std::isfinite(point.x()) && std::isfinite(point.y());
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    // Shapes this large, this far out or not on the plane at all are not what the layer is
    // for: the painter fills them.
    if (!finite || right - left > MaxSide || bottom - top > MaxSide ||
        std::abs(left) >= MaxCoordinate || std::abs(top) >= MaxCoordinate) {
        for (const Shape &shape : std::as_const(shapes_))
            fillWithPainter(painter_, points_.constData() + shape.first, int(shape.count),
                            shape.colour, shape.rule);
        return;
    }
    const QPoint origin(int(std::floor(left)), int(std::floor(top)));
    const int width = int(std::ceil(right)) - origin.x();
    const int height = int(std::ceil(bottom)) - origin.y();
    if (width <= 0 || height <= 0)
        return;

    Scratch &space = scratch();
    space.prepare(width, height);
    for (const Shape &shape : std::as_const(shapes_)) {
        const QPointF *points = points_.constData() + shape.first;
        for (qsizetype i = 0; i < shape.count; ++i)
            space.addEdge(points[i] - origin, points[(i + 1) % shape.count] - origin);
        space.compose(qPremultiply(shape.colour.rgba()), shape.rule);
    }

    // An image under a clip of several rectangles is drawn as a span for each rectangle a row
    // meets: the layer goes down in slices of rows few enough for any row to meet every one.
    int clipRects = 1;
    if (const QPaintEngine *engine = painter_->paintEngine())
        clipRects += int(engine->systemClip().rectCount());
    if (painter_->hasClipping())
        clipRects += int(painter_->clipRegion().rectCount());
    const int sliceRows = std::max(1, (SharedSpans - 1) / clipRects);
    for (int row = 0; row < height; row += sliceRows) {
        const int rows = std::min(sliceRows, height - row);
        painter_->drawImage(QPoint(origin.x(), origin.y() + row), space.image,
                            QRect(0, row, width, rows));
    }
}

} // namespace instruments
