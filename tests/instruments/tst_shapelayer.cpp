#include "shapelayer.h"

#include "instrumenttest.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPicture>
#include <QTest>
#include <QtMath>

#include <cmath>
#include <functional>
#include <limits>

using instrumenttest::largestDifference;

namespace {

using Draw = std::function<void(QPainter *)>;

// A needle as the dials draw it, along the positive x axis from its pivot.
const QPointF Needle[] = {{-18, -4.8}, {0, -4}, {104, -0.7}, {104, 0.7}, {0, 4}, {-18, 4.8}};

// Draws on a shaded ground, so that a wrong share of any pixel shows in its colour, with the
// painter as an instrument leaves it: a pen set and smoothing on.
QImage drawn(const QSize &size, qreal ratio, const Draw &draw,
             QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(size * ratio, format);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor(10, 40, 90));
    ground.setColorAt(1, QColor(200, 220, 120));
    painter.fillRect(QRect(QPoint(0, 0), size), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::green, 3));
    draw(&painter);
    return image;
}

// How many threads Qt's global pool has started in this process so far: they stay for half a
// minute after their last task.
int pooledThreads()
{
    int threads = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)"))
            ++threads;
    }
    return threads;
}

} // namespace

class tst_ShapeLayer : public QObject
{
    Q_OBJECT
private slots:
    // First: the first fill that Qt shares out starts the pool's threads for good.
    void noFillIsSharedOut();
    void fillsThePixelsOfOneFill_data();
    void fillsThePixelsOfOneFill();
    void crossingShapesFollowTheirRule_data();
    void crossingShapesFollowTheirRule();
    void shapesLieOverEachOtherWithinTheClip();
    void followsThePaintersOpacityAndMode_data();
    void followsThePaintersOpacityAndMode();
    void shapesOutOfReachAreLeftToThePainter_data();
    void shapesOutOfReachAreLeftToThePainter();
    void outlinesLikeAThinPen_data();
    void outlinesLikeAThinPen();
    void strokesThePixelsOfOneLine_data();
    void strokesThePixelsOfOneLine();
    void otherEnginesGetOneFill();
};

void tst_ShapeLayer::noFillIsSharedOut()
{
    if (pooledThreads() > 0)
        QSKIP("the thread pool ran before this test");
    // A plain ground: a shaded one is a large fill of its own.
    QImage image(289, 277, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // As in a window's partial repaint: a clip of several rectangles a row makes the layer's
    // image several spans a row.
    QRegion clip;
    for (int x = 0; x < 289; x += 20)
        clip += QRect(x, 0, 14, 277);
    painter.setClipRegion(clip);
    painter.translate(144.5, 140);
    // From 1.8°, where one long edge lies along a single row.
    painter.rotate(-0.7);
    for (int step = 0; step < 144; ++step) {
        painter.rotate(2.5);
        instruments::ShapeLayer layer(&painter);
        // Only fills that blend, not those that cover, are shared out: a shadow's.
        layer.fill(Needle, 6, QColor(0, 0, 0, 110));
        layer.stroke(QLineF(-8, 0, 110, 0),
                     QPen(QColor(0, 0, 0, 150), 3.0, Qt::SolidLine, Qt::RoundCap));
        layer.draw();
    }
    QCOMPARE(pooledThreads(), 0);

    // The shadow in one fill does start them: the check above sees what it is meant to.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.rotate(45);
    painter.drawPolygon(Needle, 6);
    if (pooledThreads() == 0)
        QSKIP("this Qt fills on the painting thread alone");
}

void tst_ShapeLayer::fillsThePixelsOfOneFill_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QPointF>("pivot");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QSize>("size");

    const QColor needle(255, 96, 24);
    const QColor shadow(0, 0, 0, 110);
    const QSize dial(289, 277);
    QTest::newRow("upright") << 90.0 << QPointF(144.5, 140) << 1.0 << needle << dial;
    QTest::newRow("slanted") << 33.0 << QPointF(144.5, 140) << 1.0 << needle << dial;
    QTest::newRow("left and down, shadow")
        << 227.5 << QPointF(146.5, 142.5) << 1.0 << shadow << dial;
    QTest::newRow("flat") << 0.0 << QPointF(144.5, 140) << 1.0 << needle << dial;
    // One long edge along a single row: too busy for one fill, cut in columns.
    QTest::newRow("an edge lying flat") << 1.8 << QPointF(144.5, 140) << 1.0 << needle << dial;
    QTest::newRow("an edge lying flat, shadow")
        << 1.8 << QPointF(146.5, 142.5) << 1.0 << shadow << dial;
    QTest::newRow("nearly flat") << 180.4 << QPointF(144.25, 140.75) << 1.0 << needle << dial;
    QTest::newRow("nearly upright") << 270.3 << QPointF(144.5, 140) << 1.0 << shadow << dial;
    QTest::newRow("twice the pixels")
        << 61.0 << QPointF(100.5, 100) << 2.0 << needle << QSize(240, 220);
    QTest::newRow("partly outside")
        << 150.0 << QPointF(40.3, 30.6) << 1.0 << needle << QSize(120, 100);
}

// The layer gives the pixels of Qt's own fill.
void tst_ShapeLayer::fillsThePixelsOfOneFill()
{
    QFETCH(double, degrees);
    QFETCH(QPointF, pivot);
    QFETCH(qreal, ratio);
    QFETCH(QColor, colour);
    QFETCH(QSize, size);
    const auto turned = [&](QPainter *painter) {
        painter->translate(pivot);
        painter->rotate(-degrees);
        painter->setBrush(colour);
    };
    const QImage whole = drawn(size, ratio, [&](QPainter *painter) {
        turned(painter);
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(Needle, 6);
    });
    const QImage pieces = drawn(size, ratio, [&](QPainter *painter) {
        turned(painter);
        instruments::ShapeLayer layer(painter);
        layer.fill(Needle, 6, colour);
        layer.draw();
    });
    QVERIFY(whole != drawn(size, ratio, [](QPainter *) {}));
    const int largest = largestDifference(pieces, whole);
    // The cover of a pixel is rounded, and blended, a little differently.
    QVERIFY2(largest <= 3, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

void tst_ShapeLayer::crossingShapesFollowTheirRule_data()
{
    QTest::addColumn<Qt::FillRule>("rule");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("odd-even") << Qt::OddEvenFill << QColor(255, 96, 24);
    QTest::newRow("winding") << Qt::WindingFill << QColor(255, 96, 24);
    QTest::newRow("odd-even, translucent") << Qt::OddEvenFill << QColor(20, 60, 200, 140);
}

// Where a shape crosses itself its cover adds up beyond one pixel's worth; the rule decides
// whether that part is filled, as Qt's fill decides it.
void tst_ShapeLayer::crossingShapesFollowTheirRule()
{
    QFETCH(Qt::FillRule, rule);
    QFETCH(QColor, colour);
    const QSize size(150, 140);
    // A five-pointed star drawn in one stroke, its points a little off the pixel grid.
    QPolygonF star;
    for (int i = 0; i < 5; ++i) {
        const double angle = qDegreesToRadians(-90.0 + i * 144.0 + 3.0);
        star << QPointF(75.3 + 63 * std::cos(angle), 71.6 + 63 * std::sin(angle));
    }
    const QImage whole = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(star, rule);
    });
    const QImage layered = drawn(size, 1.0, [&](QPainter *painter) {
        instruments::ShapeLayer layer(painter);
        layer.fill(star.constData(), int(star.size()), colour, rule);
        layer.draw();
    });
    const QImage otherRule = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(star, rule == Qt::OddEvenFill ? Qt::WindingFill : Qt::OddEvenFill);
    });
    QVERIFY(largestDifference(whole, otherRule) > 40);
    const int largest = largestDifference(layered, whole);
    QVERIFY2(largest <= 3, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

// A shadow and its needle in one layer, under a clip as a window's partial repaint sets it, give
// what the painter's fills in turn give, and nothing outside the clip.
void tst_ShapeLayer::shapesLieOverEachOtherWithinTheClip()
{
    const QSize size(289, 277);
    const QRegion clip = QRegion(100, 20, 90, 80) + QRegion(60, 90, 120, 70);
    const auto needle = [&](QPainter *painter, const QPointF &pivot) {
        painter->setTransform(QTransform::fromTranslate(pivot.x(), pivot.y()).rotate(-57));
    };
    const QImage inTurn = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setClipRegion(clip);
        painter->setPen(Qt::NoPen);
        needle(painter, QPointF(146.5, 142.5));
        painter->setBrush(QColor(0, 0, 0, 110));
        painter->drawPolygon(Needle, 6);
        needle(painter, QPointF(144.5, 140));
        painter->setBrush(QColor(255, 96, 24));
        painter->drawPolygon(Needle, 6);
    });
    const QImage layered = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setClipRegion(clip);
        instruments::ShapeLayer layer(painter);
        needle(painter, QPointF(146.5, 142.5));
        layer.fill(Needle, 6, QColor(0, 0, 0, 110));
        needle(painter, QPointF(144.5, 140));
        layer.fill(Needle, 6, QColor(255, 96, 24));
        layer.draw();
    });
    QVERIFY(inTurn != drawn(size, 1.0, [](QPainter *) {}));
    const int largest = largestDifference(layered, inTurn);
    QVERIFY2(largest <= 3, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

void tst_ShapeLayer::followsThePaintersOpacityAndMode_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<QPainter::CompositionMode>("mode");
    const auto sourceOver = QPainter::CompositionMode_SourceOver;
    QTest::newRow("at part opacity") << QImage::Format_ARGB32_Premultiplied << 0.6 << sourceOver;
    QTest::newRow("multiplied") << QImage::Format_ARGB32_Premultiplied << 1.0
                                << QPainter::CompositionMode_Multiply;
    QTest::newRow("on unpremultiplied pixels") << QImage::Format_ARGB32 << 1.0 << sourceOver;
}

// The layer goes on the painter in the painter's opacity and composition mode, on pixels of any
// format, as the painter's own fill does.
void tst_ShapeLayer::followsThePaintersOpacityAndMode()
{
    QFETCH(QImage::Format, format);
    QFETCH(qreal, opacity);
    QFETCH(QPainter::CompositionMode, mode);
    const QSize size(289, 277);
    const QColor colour(255, 96, 24);
    const auto turned = [&](QPainter *painter) {
        painter->setOpacity(opacity);
        painter->setCompositionMode(mode);
        painter->translate(144.5, 140);
        painter->rotate(-33);
    };
    const QImage whole = drawn(
        size, 1.0,
        [&](QPainter *painter) {
            turned(painter);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawPolygon(Needle, 6);
        },
        format);
    const QImage layered = drawn(
        size, 1.0,
        [&](QPainter *painter) {
            turned(painter);
            instruments::ShapeLayer layer(painter);
            layer.fill(Needle, 6, colour);
            layer.draw();
        },
        format);
    QVERIFY(whole != drawn(
                         size, 1.0, [](QPainter *) {}, format));
    const int largest = largestDifference(layered, whole);
    QVERIFY2(largest <= 3, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

void tst_ShapeLayer::shapesOutOfReachAreLeftToThePainter_data()
{
    QTest::addColumn<QPolygonF>("shape");
    const QList<QPointF> wide{{-3000, 40.5}, {3200, 30.25}, {3200, 60}, {-3000, 70}};
    QTest::newRow("wider than the layer") << QPolygonF(wide);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("a corner not a number")
        << QPolygonF(QList<QPointF>{{10, 10}, {nan, 40}, {200, 80}, {30, 90}});
    QTest::newRow("a corner out of reach")
        << QPolygonF(QList<QPointF>{{10, 10}, {1e12, 40}, {200, 80}, {30, 90}});
}

// The layer never takes such a shape on: the painter gets it, as it would without the layer.
void tst_ShapeLayer::shapesOutOfReachAreLeftToThePainter()
{
    QFETCH(QPolygonF, shape);
    const QSize size(289, 100);
    const QColor colour(255, 96, 24);
    const QImage byPainter = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(shape.constData(), int(shape.size()), Qt::OddEvenFill);
    });
    const QImage layered = drawn(size, 1.0, [&](QPainter *painter) {
        instruments::ShapeLayer layer(painter);
        layer.fill(shape.constData(), int(shape.size()), colour);
        layer.draw();
    });
    QCOMPARE(largestDifference(layered, byPainter), 0);
}

void tst_ShapeLayer::outlinesLikeAThinPen_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<qreal>("ratio");
    for (const double degrees : {0.0, 1.8, 33.0, 90.0, 227.5})
        QTest::addRow("%g degrees", degrees) << degrees << 1.0;
    QTest::newRow("twice the pixels") << 61.0 << 2.0;
}

// A needle with its outline as the dials draw it, against the painter's fill and its thin pen.
void tst_ShapeLayer::outlinesLikeAThinPen()
{
    QFETCH(double, degrees);
    QFETCH(qreal, ratio);
    const QSize size(289, 277);
    const QColor needle(255, 96, 24);
    const QColor edge = needle.darker(160);
    const auto turned = [&](QPainter *painter) {
        painter->translate(144.5, 140);
        painter->rotate(-degrees);
    };
    const QImage byPen = drawn(size, ratio, [&](QPainter *painter) {
        turned(painter);
        painter->setPen(Qt::NoPen);
        painter->setBrush(needle);
        painter->drawPolygon(Needle, 6);
        painter->setPen(QPen(edge, 0.8));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(Needle, 6);
    });
    const QImage layered = drawn(size, ratio, [&](QPainter *painter) {
        turned(painter);
        instruments::ShapeLayer layer(painter);
        layer.fillOutlined(Needle, 6, needle, edge, 0.8);
        layer.draw();
    });
    QVERIFY(layered != drawn(size, ratio, [&](QPainter *painter) {
                turned(painter);
                painter->setPen(Qt::NoPen);
                painter->setBrush(needle);
                painter->drawPolygon(Needle, 6);
            }));
    // The pen's pixels are a hairline faded to its width, the layer's the share of each pixel
    // that a band of that width covers: the same ink, smoothed a little differently.
    const int largest = largestDifference(layered, byPen);
    QVERIFY2(largest <= 32, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

void tst_ShapeLayer::strokesThePixelsOfOneLine_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QPen>("pen");

    const QPen needle(QColor(255, 64, 32), 2.2, Qt::SolidLine, Qt::RoundCap);
    const QPen shadow(QColor(0, 0, 0, 150), 3.0, Qt::SolidLine, Qt::RoundCap);
    QTest::newRow("meter needle, upright") << QLineF(144.5, 150, 144.5, 20) << needle;
    QTest::newRow("meter needle, slanted") << QLineF(140, 150.3, 40.2, 60.7) << needle;
    const QPointF pivot(144.5, 151.25);
    for (const double degrees : {45.0, 106.2, 129.6}) {
        const QLineF along = QLineF::fromPolar(112, degrees).translated(pivot);
        QTest::addRow("meter needle at %g degrees", degrees) << along << needle;
        QTest::addRow("meter shadow at %g degrees", degrees)
            << along.translated(1.5, 1.5) << shadow;
    }
    QTest::newRow("meter shadow, nearly flat") << QLineF(146, 151.5, 10.5, 149.25) << shadow;
    QTest::newRow("flat, square ends")
        << QLineF(20, 80.5, 260, 80.5) << QPen(Qt::white, 4.0, Qt::SolidLine, Qt::SquareCap);
}

void tst_ShapeLayer::strokesThePixelsOfOneLine()
{
    QFETCH(QLineF, line);
    QFETCH(QPen, pen);
    const QSize size(289, 177);
    const QImage whole = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setPen(pen);
        painter->drawLine(line);
    });
    const QImage pieces = drawn(size, 1.0, [&](QPainter *painter) {
        instruments::ShapeLayer layer(painter);
        layer.stroke(line, pen);
        layer.draw();
    });
    // The round caps are curves, which QPainterPath cuts into straight pieces a little
    // differently from the rasteriser.
    const int largest = largestDifference(pieces, whole);
    QVERIFY2(largest <= 5, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

// A recording, as for printing, keeps the shape whole.
void tst_ShapeLayer::otherEnginesGetOneFill()
{
    const QSize size(200, 160);
    const auto needle = [](QPainter *painter) {
        painter->translate(100.5, 80);
        painter->rotate(-30);
        painter->setBrush(QColor(255, 96, 24));
    };
    QPicture picture;
    {
        QPainter recording(&picture);
        recording.setRenderHint(QPainter::Antialiasing);
        needle(&recording);
        instruments::ShapeLayer layer(&recording);
        layer.fill(Needle, 6, QColor(255, 96, 24));
        layer.draw();
    }
    const QImage replayed =
        drawn(size, 1.0, [&](QPainter *painter) { painter->drawPicture(0, 0, picture); });
    const QImage whole = drawn(size, 1.0, [&](QPainter *painter) {
        needle(painter);
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(Needle, 6);
    });
    QCOMPARE(largestDifference(replayed, whole), 0);
}

QTEST_MAIN(tst_ShapeLayer)
#include "tst_shapelayer.moc"
