/*
 * Checks the Scope widget: samples are clamped and kept per channel, newest first at age 0 and
 * capped at MaxSamples. Channel indices go to the nearest channel, and every added sample
 * repaints. Further tests cover where the trace lands in plotRect, the empty look, and timed
 * sampling while active. The last test shows that painting after every batch of samples gives the
 * same image as one paint of all of them. Samples are read back with sample(channel, age) and
 * sampleCount(channel).
 */
#include "scope.h"

#include "instrumenttest.h"

#include <QTest>

using instruments::Bevel;
using instruments::Scope;
// Registers Bevel with Qt's meta-type system, which QTest::addColumn<Bevel> and QFETCH need for
// the data rows.
Q_DECLARE_METATYPE(instruments::Bevel)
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
    void movedTraceLooksDrawnAfresh_data();
    void movedTraceLooksDrawnAfresh();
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
    // Age 0 is the newest sample: -7 clamped to 0, then 5000 clamped to 1200, then 450.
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
    // Of 1100 values only MaxSamples stay. The oldest kept is 1100 - (MaxSamples - 1), which is
    // 102 when MaxSamples is 999.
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
    // The index is clamped into 0..2, and only that channel gets the sample.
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
    // Unlike the meters, adding the same value again still causes a paint.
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
    // Thirty samples alternate between maximum (even i) and 0. The value is then added twice, so
    // the newest segment lies flat at that value.
    for (int i = 0; i < 30; ++i)
        scope.addValue(0, i % 2 ? 0 : maximum);
    scope.addValue(0, value);
    scope.addValue(0, value);
    const QImage image = render(scope, size);

    const QRectF plot = scope.plotRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const int x = int(plot.right()) - 2;
    // The newest sample's row is one pixel above the plot bottom, scaled over height - 2; for "o2
    // middle" that is 640 / 1200 of the way up. The rows directly above and below are accepted
    // too.
    const double y = plot.bottom() - 1 - double(value) / maximum * (plot.height() - 2);
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy)
        found = found || near(image.pixel(x, int(std::lround(y)) + dy), colour, 120);
    QVERIFY2(found, "the newest sample is not where its value says");
    // Older samples alternate between the ends: the trace reaches both.
    int top = 0;
    int bottom = 0;
    // Counts trace-coloured pixels one row inside the top and two rows inside the bottom, across
    // the plot except its last 10 columns.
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
            // No sample was added, so no pixel anywhere may be near the channel colour.
            QVERIFY(!near(pixel, QColor(0, 255, 255), 30));
            grid += near(pixel, QColor(128, 128, 0), 30);
            // Base-line pixels count only in the bottom rows of the plot, and there must be more
            // of them than 90% of the plot width.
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
    // While inactive, waiting 40 ms adds nothing to channel 0.
    QTest::qWait(40);
    QCOMPARE(scope.sampleCount(0), 1);

    scope.setActive(true);
    // Once active, samples arrive on their own. Channel 1 must hold an even count, and the newest
    // sample on both channels must be 100, the range minimum, though 150 was the last value added
    // to channel 0.
    QTRY_VERIFY(scope.sampleCount(1) >= 2);
    QCOMPARE(scope.sampleCount(1) % 2, 0);
    QCOMPARE(scope.sample(1, 0), 100);
    QCOMPARE(scope.sample(0, 0), 100);

    scope.setActive(false);
    // After setActive(false), the count must stay where it stopped.
    const int stopped = scope.sampleCount(1);
    QTest::qWait(40);
    QCOMPARE(scope.sampleCount(1), stopped);
}

void tst_Scope::movedTraceLooksDrawnAfresh_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<Bevel>("bevel");
    Bevel lowered;
    lowered.outer = instruments::BevelStyle::Lowered;
    lowered.outerWidth = 2;
    // The dashboard's two scopes, and one whose plot does not start on a whole pixel.
    QTest::newRow("o2sensor") << QSize(97, 70) << 1200 << lowered;
    QTest::newRow("WBAFR") << QSize(133, 70) << 20 << lowered;
    Bevel half = lowered;
    half.outerWidth = 1;
    half.inner = instruments::BevelStyle::Raised;
    half.innerWidth = 1;
    half.innerSpace = 1;
    QTest::newRow("uneven frame") << QSize(120, 61) << 100 << half;
}

// A scope painted after every few samples moves the trace it painted before and draws only the
// newest segments: it must look as one painted once with the same samples.
void tst_Scope::movedTraceLooksDrawnAfresh()
{
    QFETCH(QSize, size);
    QFETCH(int, maximum);
    QFETCH(Bevel, bevel);

    const auto make = [&](Scope &scope) {
        scope.setRange(0, maximum);
        scope.setBevel(bevel);
        scope.setChannels(2);
        scope.setChannelColor(1, Qt::yellow);
    };
    Scope painted;
    make(painted);
    Scope fresh;
    make(fresh);
    // A switching narrowband signal, a slow swing on the second channel, added one, two, three
    // and more at a time between paints, and a run longer than the plot.
    int sample = 0;
    for (const int batch : {1, 1, 2, 3, 1, 5, 1, 1, 8, 1, 70, 1, 2, 1}) {
        for (int i = 0; i < batch; ++i, ++sample) {
            // Channel 0 switches between 10 to 18% and 80 to 92% of the maximum, chosen by sample
            // * 37 mod 8. For maximum 1200, sample 0 gives 120, and sample 1 (37 mod 8 = 5) gives
            // 1200 * 81 / 100 = 972. Channel 1 gets maximum / 2 + sample mod 7 on every third
            // sample.
            const int value = (sample * 37 % 8 < 4) ? maximum * (10 + sample % 9) / 100
                                                    : maximum * (80 + sample % 13) / 100;
            painted.addValue(0, value);
            fresh.addValue(0, value);
            if (sample % 3 == 0) {
                painted.addValue(1, maximum / 2 + sample % 7);
                fresh.addValue(1, maximum / 2 + sample % 7);
            }
        }
        // painted is rendered after each batch, building on its earlier paints. again is rebuilt
        // from fresh's samples, oldest age first so the order is kept, and rendered only once. The
        // batches add up to 98 samples.
        const QImage moved = render(painted, size);
        Scope again;
        make(again);
        for (int age = fresh.sampleCount(0) - 1; age >= 0; --age)
            again.addValue(0, fresh.sample(0, age));
        for (int age = fresh.sampleCount(1) - 1; age >= 0; --age)
            again.addValue(1, fresh.sample(1, age));
        // Smoothed edges summed from a shorter run of segments round a few steps of 255 apart;
        // a misplaced or missing piece of trace is a hundred and more.
        const int largest = largestDifference(moved, render(again, size));
        QVERIFY2(largest <= 4,
                 qPrintable(QStringLiteral("after %1 samples: %2 apart").arg(sample).arg(largest)));
    }
}

QTEST_MAIN(tst_Scope)
#include "tst_scope.moc"
