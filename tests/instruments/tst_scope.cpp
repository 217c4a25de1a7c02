#include "scope.h"

#include "instrumenttest.h"

#include <QTest>

using instruments::Scope;
using namespace instrumenttest;

class tst_Scope : public QObject
{
    Q_OBJECT
private slots:
    void storesClampedSamples();
    void keepsTheNewest999();
    void channelIndexTakesTheNearestChannel_data();
    void channelIndexTakesTheNearestChannel();
    void repaintsAtEverySample();
    void traceEndsAtTheNewestSample_data();
    void traceEndsAtTheNewestSample();
    void emptyScopeShowsGridAndBaseLineOnly();
    void activeScopeFallsToTheMinimum();
};

void tst_Scope::storesClampedSamples()
{
    Scope scope;
    scope.setRange(0, 1200);
    QCOMPARE(scope.sampleCount(0), 0);
    scope.addValue(0, 450);
    scope.addValue(0, 5000);
    scope.addValue(0, -7);
    QCOMPARE(scope.sampleCount(0), 3);
    QCOMPARE(scope.sample(0, 0), 0);
    QCOMPARE(scope.sample(0, 1), 1200);
    QCOMPARE(scope.sample(0, 2), 450);
}

void tst_Scope::keepsTheNewest999()
{
    Scope scope;
    scope.setRange(0, 5000);
    for (int i = 1; i <= 1100; ++i)
        scope.addValue(0, i);
    QCOMPARE(scope.sampleCount(0), Scope::MaxSamples);
    QCOMPARE(scope.sample(0, 0), 1100);
    QCOMPARE(scope.sample(0, Scope::MaxSamples - 1), 102);
}

void tst_Scope::channelIndexTakesTheNearestChannel_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("channel");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 2 << 2;
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("far below") << std::numeric_limits<int>::min() << 0;
    QTest::newRow("beyond") << 3 << 2;
    QTest::newRow("far beyond") << std::numeric_limits<int>::max() << 2;
}

void tst_Scope::channelIndexTakesTheNearestChannel()
{
    QFETCH(int, index);
    QFETCH(int, channel);
    Scope scope;
    scope.setChannels(3);
    scope.addValue(index, 42);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(scope.sampleCount(c), c == channel ? 1 : 0);
    QCOMPARE(scope.sample(channel, 0), 42);
}

void tst_Scope::repaintsAtEverySample()
{
    Scope scope;
    scope.resize(133, 70);
    PaintCounter paints(&scope);
    QVERIFY(settle(scope, paints));
    scope.addValue(0, 10);
    QTRY_COMPARE(paints.count, 1);
    scope.addValue(0, 10);
    QTRY_COMPARE(paints.count, 2);
}

void tst_Scope::traceEndsAtTheNewestSample_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("value");
    QTest::newRow("o2 top") << QSize(97, 70) << 1200 << QColor(0, 255, 0) << 1200;
    QTest::newRow("o2 middle") << QSize(97, 70) << 1200 << QColor(0, 255, 0) << 640;
    QTest::newRow("wideband") << QSize(133, 70) << 20 << QColor(0, 255, 255) << 15;
}

void tst_Scope::traceEndsAtTheNewestSample()
{
    QFETCH(QSize, size);
    QFETCH(int, maximum);
    QFETCH(QColor, colour);
    QFETCH(int, value);

    Scope scope;
    scope.setRange(0, maximum);
    scope.setChannelColor(0, colour);
    for (int i = 0; i < 30; ++i)
        scope.addValue(0, i % 2 ? 0 : maximum);
    scope.addValue(0, value);
    scope.addValue(0, value);
    const QImage image = render(scope, size);

    const QRectF plot = scope.plotRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const int x = int(plot.right()) - 2;
    const double y = plot.bottom() - 1 - double(value) / maximum * (plot.height() - 2);
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy)
        found = found || near(image.pixel(x, int(std::lround(y)) + dy), colour, 120);
    QVERIFY2(found, "the newest sample is not where its value says");
    // Older samples alternate between the ends: the trace reaches both.
    int top = 0;
    int bottom = 0;
    for (int px = int(plot.left()); px < int(plot.right()) - 10; ++px) {
        top += near(image.pixel(px, int(plot.top()) + 1), colour, 120);
        bottom += near(image.pixel(px, int(plot.bottom()) - 2), colour, 120);
    }
    QVERIFY(top > 3);
    QVERIFY(bottom > 3);
}

void tst_Scope::emptyScopeShowsGridAndBaseLineOnly()
{
    Scope scope;
    scope.setRange(0, 20);
    scope.setChannelColor(0, QColor(0, 255, 255));
    scope.setGridColor(QColor(128, 128, 0));
    scope.setBaseLineColor(QColor(255, 255, 0));
    const QImage image = render(scope, QSize(133, 70));
    const QRectF plot = scope.plotRect(QRectF(0, 0, 133, 70));

    int grid = 0;
    int base = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(!near(pixel, QColor(0, 255, 255), 30));
            grid += near(pixel, QColor(128, 128, 0), 30);
            base += near(pixel, QColor(255, 255, 0), 30) && y >= int(plot.bottom()) - 2;
        }
    }
    QVERIFY(grid > 50);
    QVERIFY(base > plot.width() * 0.9);
}

void tst_Scope::activeScopeFallsToTheMinimum()
{
    Scope scope;
    scope.setRange(100, 200);
    scope.setChannels(2);
    scope.setInterval(5);
    scope.setFrequency(2);
    scope.addValue(0, 150);
    QTest::qWait(40);
    QCOMPARE(scope.sampleCount(0), 1);

    scope.setActive(true);
    QTRY_VERIFY(scope.sampleCount(1) >= 2);
    QCOMPARE(scope.sampleCount(1) % 2, 0);
    QCOMPARE(scope.sample(1, 0), 100);
    QCOMPARE(scope.sample(0, 0), 100);

    scope.setActive(false);
    const int stopped = scope.sampleCount(1);
    QTest::qWait(40);
    QCOMPARE(scope.sampleCount(1), stopped);
}

QTEST_MAIN(tst_Scope)
#include "tst_scope.moc"
