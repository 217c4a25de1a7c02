#include "bandfill.h"

#include "instrumenttest.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPicture>
#include <QTest>

#include <functional>

using instrumenttest::largestDifference;

namespace {

using Draw = std::function<void(QPainter *)>;

// A needle as the dials draw it, along the positive x axis from its pivot.
const QPointF Needle[] = {{-18, -4.8}, {0, -4}, {104, -0.7}, {104, 0.7}, {0, 4}, {-18, 4.8}};

// Draws on a shaded ground, so that a wrong share of any pixel shows in its colour, with the
// painter as an instrument leaves it: a pen set and smoothing on.
QImage drawn(const QSize &size, qreal ratio, const Draw &draw)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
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

class tst_BandFill : public QObject
{
    Q_OBJECT
private slots:
    // First: the first fill that Qt shares out starts the pool's threads for good.
    void noFillIsSharedOut();
    void fillsThePixelsOfOneFill_data();
    void fillsThePixelsOfOneFill();
    void strokesThePixelsOfOneLine_data();
    void strokesThePixelsOfOneLine();
    void otherEnginesGetOneFill();
};

void tst_BandFill::noFillIsSharedOut()
{
    if (pooledThreads() > 0)
        QSKIP("the thread pool ran before this test");
    // A plain ground: a shaded one is a large fill of its own.
    QImage image(289, 277, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(144.5, 140);
    // Only fills that blend, not those that cover, are shared out: a shadow's.
    painter.setBrush(QColor(0, 0, 0, 110));
    // From 1.8°, where one long edge lies along a single row.
    painter.rotate(-0.7);
    for (int step = 0; step < 144; ++step) {
        painter.rotate(2.5);
        instruments::fillInBands(&painter, Needle, 6);
        instruments::strokeInBands(&painter, QLineF(-8, 0, 110, 0),
                                   QPen(QColor(0, 0, 0, 150), 3.0, Qt::SolidLine, Qt::RoundCap));
    }
    QCOMPARE(pooledThreads(), 0);

    // The shadow in one fill does start them: the check above sees what it is meant to.
    painter.setPen(Qt::NoPen);
    painter.rotate(45);
    painter.drawPolygon(Needle, 6);
    if (pooledThreads() == 0)
        QSKIP("this Qt fills on the painting thread alone");
}

void tst_BandFill::fillsThePixelsOfOneFill_data()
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

// The pieces give the pixels of the needle filled in one go.
void tst_BandFill::fillsThePixelsOfOneFill()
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
        instruments::fillInBands(painter, Needle, 6);
    });
    QVERIFY(whole != drawn(size, ratio, [](QPainter *) {}));
    const int largest = largestDifference(pieces, whole);
    // Where a piece is cut, the edge's crossing is worked out a little differently.
    QVERIFY2(largest <= 2, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

void tst_BandFill::strokesThePixelsOfOneLine_data()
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

void tst_BandFill::strokesThePixelsOfOneLine()
{
    QFETCH(QLineF, line);
    QFETCH(QPen, pen);
    const QSize size(289, 177);
    const QImage whole = drawn(size, 1.0, [&](QPainter *painter) {
        painter->setPen(pen);
        painter->drawLine(line);
    });
    const QImage pieces = drawn(
        size, 1.0, [&](QPainter *painter) { instruments::strokeInBands(painter, line, pen); });
    // The round caps are curves, which QPainterPath cuts into straight pieces a little
    // differently from the rasteriser.
    const int largest = largestDifference(pieces, whole);
    QVERIFY2(largest <= 5, qPrintable(QStringLiteral("differs by %1 of 255").arg(largest)));
}

// A recording, as for printing, keeps the shape whole.
void tst_BandFill::otherEnginesGetOneFill()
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
        instruments::fillInBands(&recording, Needle, 6);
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

QTEST_MAIN(tst_BandFill)
#include "tst_bandfill.moc"
