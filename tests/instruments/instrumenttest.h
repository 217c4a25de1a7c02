#pragma once

// Helpers shared by the instrument tests: counting paints, rendering into images, and
// probing an image along a ray for the needle.

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <QtMath>
#include <initializer_list>

#include <algorithm>
#include <cmath>

namespace instrumenttest {

class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion lastRegion; // what the last paint event asked for

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            lastRegion = static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// Shows the widget, waits for its first paint, and lets every pending update through, so that
// the counter then counts only what the test causes.
inline bool settle(QWidget &widget, PaintCounter &counter)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    if (!QTest::qWaitFor([&] { return counter.count > 0; }))
        return false;
    QTest::qWait(20);
    counter.count = 0;
    return true;
}

// What the window system shows of a top-level widget: its backing store, which paints limited
// to a part of the widget have updated.
inline QImage shown(QWidget &widget)
{
    return widget.screen()
        ->grabWindow(widget.winId())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Renders an instrument's paint() into a fresh image of the given size.
template <typename Instrument>
QImage render(const Instrument &instrument, const QSize &size, qreal ratio = 1.0)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    instrument.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// Moves a shown instrument through the values, waiting for each paint, then through all of them
// between two paints: every move repaints only a part of it, and what is shown is the
// instrument as a whole paint draws it.
// Call through QVERIFY(!QTest::currentTestFailed()) after it.
template <typename Instrument, typename Value>
void checkPartialRepaints(Instrument &instrument, std::initializer_list<Value> values)
{
    instrument.setAutoFillBackground(true);
    QPalette palette = instrument.palette();
    palette.setColor(QPalette::Window, Qt::black);
    instrument.setPalette(palette);
    PaintCounter paints(&instrument);
    QVERIFY(settle(instrument, paints));
    const QRegion whole(instrument.rect());
    for (const Value value : values) {
        const int before = paints.count;
        instrument.setPosition(value);
        QTRY_VERIFY(paints.count > before);
        QVERIFY(!whole.subtracted(paints.lastRegion).isEmpty());
    }
    QTest::qWait(20);
    QCOMPARE(shown(instrument), render(instrument, instrument.size()));
    // Several moves between two paints, as back-to-back packets make them.
    const int before = paints.count;
    for (const Value value : values)
        instrument.setPosition(value);
    instrument.setPosition(*values.begin());
    QTRY_VERIFY(paints.count > before);
    QTest::qWait(20);
    QCOMPARE(shown(instrument), render(instrument, instrument.size()));
}

// The largest difference of one colour channel between two images of the same size.
inline int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

inline int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

inline bool near(QRgb pixel, const QColor &target, int tolerance = 60)
{
    return std::abs(qRed(pixel) - target.red()) + std::abs(qGreen(pixel) - target.green()) +
               std::abs(qBlue(pixel) - target.blue()) <=
           tolerance;
}

// True when the pixel at, or one of its eight neighbours, is near the colour: an anti-aliased
// line between two pixel columns has no pixel of its full colour exactly under its centre.
inline bool nearAround(const QImage &image, QPoint at, const QColor &colour)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && near(image.pixel(p), colour))
                return true;
        }
    }
    return false;
}

// The share of sample points along the ray from centre at degrees (anticlockwise from 3
// o'clock), between the radii from and to, that lie on the colour.
inline double shareAlong(const QImage &image, QPointF centre, double degrees, double from,
                         double to, const QColor &colour)
{
    const double radians = qDegreesToRadians(degrees);
    int hits = 0;
    int samples = 0;
    for (double r = from; r <= to; r += 1.0) {
        const QPoint at(int(std::lround(centre.x() + r * std::cos(radians))),
                        int(std::lround(centre.y() - r * std::sin(radians))));
        if (!image.rect().contains(at))
            continue;
        ++samples;
        if (nearAround(image, at, colour))
            ++hits;
    }
    return samples ? double(hits) / samples : 0.0;
}

} // namespace instrumenttest
