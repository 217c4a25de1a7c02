#pragma once

#include <QColor>
#include <QPointF>
#include <QVarLengthArray>

class QLineF;
class QPainter;
class QPainterPath;
class QPen;

namespace instruments {

// Smoothed fills in solid colours of a few small shapes, such as a needle and its shadow, that
// the program rasterises itself into one transparent image in device pixels and lays on the
// painter in one go. Each pixel gets the share of it that the shape covers, as from Qt's own
// rasteriser, but for a few instructions a pixel: Qt's raster engine spends about 120 a span
// (an edge of a needle is a span a pixel) and hands every blend of 96 spans or more to its
// thread pool and waits for it. The image goes down in slices of rows few enough to stay on the
// painting thread under the painter's clip. Shapes are laid over each other in the order they were
// added, and the layer over what the painter has drawn, in the painter's composition mode and
// opacity. Other engines than the raster one (a recording, a printer) get each shape as it is
// added, as a vector fill.
class ShapeLayer
{
public:
    explicit ShapeLayer(QPainter *painter);

    // A polygon in the painter's current coordinates.
    void fill(const QPointF *points, int count, const QColor &colour,
              Qt::FillRule rule = Qt::OddEvenFill);
    void fill(const QPainterPath &path, const QColor &colour);
    // A line with a pen of its own, as the fill of the line's outline.
    void stroke(const QLineF &line, const QPen &pen);
    // A polygon filled in colour and outlined in edge, the outline width wide and centred on its
    // edges with mitred corners: the polygon grown by half the width in edge, under the polygon
    // shrunk by as much in colour. Qt draws a pen under a pixel wide as a hairline faded to its
    // width, which spreads the same ink a little differently.
    void fillOutlined(const QPointF *points, int count, const QColor &colour, const QColor &edge,
                      double width);

    // Lays the shapes added since the last call on the painter.
    void draw();

private:
    struct Shape
    {
        qsizetype first = 0; // into points_
        qsizetype count = 0;
        QColor colour;
        Qt::FillRule rule = Qt::OddEvenFill;
    };

    void addShape(qsizetype first, const QColor &colour, Qt::FillRule rule);
    void drawInDevicePixels();

    QPainter *painter_;
    bool raster_;
    QVarLengthArray<QPointF, 48> points_; // device pixels
    QVarLengthArray<Shape, 4> shapes_;
};

} // namespace instruments
