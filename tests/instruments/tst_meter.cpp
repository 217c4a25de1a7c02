/*
 * Checks the Meter widget: clamping of its integer position and repaints only on real changes. It
 * also checks the needle angle for a range and half-angle, and that the cached face follows
 * caption, percent1, size and device pixel ratio. Data functions feed rows to the tests of the
 * same name. Rendering, paint counting and pixel sampling come from the instrumenttest helpers,
 * and font substitutes are installed once before the first test.
 */
#include "meter.h"

#include "fontsubstitutes.h"
#include "instrumenttest.h"

#include <QTest>

using instruments::Meter;
using namespace instrumenttest;

class tst_Meter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { instruments::installFontSubstitutes(); }
    void clampsToItsRange_data();
    void clampsToItsRange();
    void narrowingTheRangeMovesThePosition();
    void repaintsOnlyWhenThePositionChanges();
    void needlePointsAtTheValue_data();
    void needlePointsAtTheValue();
    void settingsRedrawTheFace();
    void faceFollowsSizeAndPixelRatio();
    void movesRepaintOnlyTheNeedle();
};

void tst_Meter::clampsToItsRange_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside") << 17 << 17;
    QTest::newRow("above") << 80 << 50;
    QTest::newRow("below") << -51 << -50;
    // The int extremes must clamp to the nearest end, 50 or -50, with no wrap-around.
    QTest::newRow("int max") << std::numeric_limits<int>::max() << 50;
    QTest::newRow("int min") << std::numeric_limits<int>::min() << -50;
}

void tst_Meter::clampsToItsRange()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    Meter meter;
    meter.setRange(-50, 50);
    // A new meter over -50..50 starts at 0.
    QCOMPARE(meter.position(), 0);
    meter.setPosition(value);
    QCOMPARE(meter.position(), expected);
}

void tst_Meter::narrowingTheRangeMovesThePosition()
{
    Meter meter;
    meter.setRange(0, 100);
    meter.setPosition(90);
    // Narrowing the range clamps the held position too: 90 falls to the new maximum 16.
    meter.setRange(0, 16);
    QCOMPARE(meter.position(), 16);
}

void tst_Meter::repaintsOnlyWhenThePositionChanges()
{
    Meter meter;
    meter.resize(289, 177);
    meter.setRange(0, 16);
    PaintCounter paints(&meter);
    QVERIFY(settle(meter, paints));

    // 0 is the position after setRange(0, 16), so this causes no paint. 5 and 16 then cause one
    // each, and 40 clamps back to 16 and causes none.
    meter.setPosition(0);
    QTest::qWait(30);
    QCOMPARE(paints.count, 0);

    meter.setPosition(5);
    QTRY_COMPARE(paints.count, 1);

    meter.setPosition(16);
    QTRY_COMPARE(paints.count, 2);
    meter.setPosition(40); // clamps to where it already is
    QTest::qWait(30);
    QCOMPARE(paints.count, 2);
}

void tst_Meter::needlePointsAtTheValue_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("degrees");

    // Spark Advance: 100 degrees of sweep, 0 upright.
    QTest::newRow("spark 0") << QSize(289, 177) << -50 << 50 << 50 << 0 << 90.0;
    // Expected angles follow 90 + angle - 2 * angle * (value - minimum) / (maximum - minimum).
    // Spark 28 gives 140 - 100 * 78 / 100 = 62, knock 12 gives 140 - 100 * 12 / 16 = 65, and volts
    // 14 gives 135 - 90 * 14 / 20 = 72.
    QTest::newRow("spark 28") << QSize(289, 177) << -50 << 50 << 50 << 28 << 62.0;
    QTest::newRow("spark -50") << QSize(289, 177) << -50 << 50 << 50 << -50 << 140.0;
    QTest::newRow("knock 0") << QSize(289, 177) << 0 << 16 << 50 << 0 << 140.0;
    QTest::newRow("knock 12") << QSize(289, 177) << 0 << 16 << 50 << 12 << 65.0;
    QTest::newRow("volts 14") << QSize(240, 132) << 0 << 20 << 45 << 14 << 72.0;
    QTest::newRow("volts 20") << QSize(240, 132) << 0 << 20 << 45 << 20 << 45.0;
}

void tst_Meter::needlePointsAtTheValue()
{
    QFETCH(QSize, size);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, angle);
    QFETCH(int, value);
    QFETCH(double, degrees);

    Meter meter;
    meter.setRange(minimum, maximum);
    meter.setAngle(angle);
    meter.setScaleTicks(61);
    meter.setCaption(QStringLiteral("Caption"));
    meter.setPosition(value);
    const QImage image = render(meter, size);
    QVERIFY(distinctColours(image) > 20);

    const QRectF rect(QPointF(0, 0), QSizeF(size));
    const QPointF centre = meter.needleCentre(rect);
    const double length = meter.needleLength(rect);
    QVERIFY(rect.contains(centre));
    // The pivot must lie in the widget and the needle must be longer than a third of the height,
    // so the stretch from a quarter to 0.8 of its length covers real needle.
    QVERIFY(length > size.height() / 3.0);
    const QColor needle = meter.needleColor();
    // The mirrored angle 180 - degrees is 90 again for an upright needle, so that case shifts the
    // second check by 30 degrees to keep it off the needle.
    QVERIFY2(shareAlong(image, centre, degrees, length * 0.25, length * 0.8, needle) > 0.8,
             "no needle along the value's angle");
    // Nothing needle-coloured on the mirrored side.
    QVERIFY(shareAlong(image, centre, 180.0 - degrees + (degrees == 90.0 ? 30.0 : 0.0),
                       length * 0.25, length * 0.8, needle) < 0.1);
}

void tst_Meter::settingsRedrawTheFace()
{
    Meter meter;
    meter.setRange(0, 20);
    const QImage before = render(meter, QSize(240, 132));
    // The caption setter and then percent1 must each change the render, so each must drop the
    // cached face.
    meter.setCaption(QStringLiteral("Volt Meter"));
    const QImage captioned = render(meter, QSize(240, 132));
    QVERIFY(captioned != before);
    meter.setPercent1(70);
    QVERIFY(render(meter, QSize(240, 132)) != captioned);
}

void tst_Meter::faceFollowsSizeAndPixelRatio()
{
    // used is first rendered at 289 by 177. Its later renders at another size and at ratio 2.0
    // must match meters that never drew the old face, so a face cached for the old size or ratio
    // must not be shown.
    const auto spark = [](Meter &meter) {
        meter.setRange(-50, 50);
        meter.setCaption(QStringLiteral("Spark Advance"));
    };
    Meter used;
    spark(used);
    render(used, QSize(289, 177));

    Meter freshSize;
    spark(freshSize);
    QCOMPARE(render(used, QSize(240, 132)), render(freshSize, QSize(240, 132)));

    // Rendering at the first size again leaves used with a face at ratio 1.0 before the ratio
    // check.
    render(used, QSize(289, 177));
    Meter freshRatio;
    spark(freshRatio);
    QCOMPARE(render(used, QSize(289, 177), 2.0), render(freshRatio, QSize(289, 177), 2.0));
}

// The Spark Advance meter as the dashboard has it.
void tst_Meter::movesRepaintOnlyTheNeedle()
{
    Meter meter;
    meter.resize(289, 177);
    meter.setRange(-50, 50);
    meter.setAngle(50);
    meter.setScaleTicks(61);
    meter.setCaption(QStringLiteral("Spark Advance"));
    // The values take one step (28 to 29), go to both ends, return to 0 and take a short step to
    // 3.
    checkPartialRepaints(meter, {28, 29, -50, 50, 0, 3});
    // Stops here once checkPartialRepaints has recorded a failure, since its macros return only
    // from the helper.
    QVERIFY(!QTest::currentTestFailed());
}

QTEST_MAIN(tst_Meter)
#include "tst_meter.moc"
