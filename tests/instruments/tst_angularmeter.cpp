/*
 * Checks the AngularMeter dial through its setters and geometry queries. It covers clamping of a
 * double position, repaints caused by setPosition, and where the needle lands for a given angle
 * offset, sweep and value. It also checks how the dial fits its widget, and that label boxes keep
 * apart from each other and from the needle. Each data function feeds its rows through QFETCH to
 * the test of the same name. Rendering, pixel sampling, paint counting and partial-repaint checks
 * come from the instrumenttest helpers, and font substitutes are installed once in initTestCase
 * before the first test runs.
 */
#include "angularmeter.h"

#include "fontsubstitutes.h"
#include "instrumenttest.h"

#include <QTest>

using instruments::AngularMeter;
using namespace instrumenttest;

class tst_AngularMeter : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test function, so every render in this file uses whatever
    // installFontSubstitutes sets up.
    void initTestCase() { instruments::installFontSubstitutes(); }
    void clampsAndKeepsFractions_data();
    void clampsAndKeepsFractions();
    void repaintsOnlyWhenThePositionChanges();
    void needlePointsAtTheValue_data();
    void needlePointsAtTheValue();
    void dialFitsItsPlace_data();
    void dialFitsItsPlace();
    void settingsRedrawTheFace();
    void labelsStayLegible_data();
    void labelsStayLegible();
    void movesRepaintOnlyTheNeedle();
};

void tst_AngularMeter::clampsAndKeepsFractions_data()
{
    // The position is a double, so a fractional value comes back unrounded, and values outside
    // 0..160 come back as the nearest end.
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("fraction") << 55.5 << 55.5;
    QTest::newRow("above") << 160.01 << 160.0;
    QTest::newRow("below") << -3.0 << 0.0;
    // 3e9 is beyond the int range, and the row still expects exactly 160, so the clamp works on
    // the double itself.
    QTest::newRow("huge") << 3e9 << 160.0;
}

void tst_AngularMeter::clampsAndKeepsFractions()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    AngularMeter dial;
    dial.setRange(0, 160);
    dial.setPosition(value);
    QCOMPARE(dial.position(), expected);
}

void tst_AngularMeter::repaintsOnlyWhenThePositionChanges()
{
    AngularMeter dial;
    dial.resize(289, 277);
    dial.setRange(0, 8000);
    PaintCounter paints(&dial);
    QVERIFY(settle(dial, paints));

    // 0 is where the dial sits after setRange(0, 8000), so setting it again must not cause a paint
    // even after 30 ms.
    dial.setPosition(0);
    QTest::qWait(30);
    QCOMPARE(paints.count, 0);

    // Of the four calls that follow this one, only 9000 moves the needle, clamped to 8000: 2350
    // repeats and 12000 clamps to 8000 again. Hence exactly one more paint, and the final 30 ms
    // wait shows the count stays at two.
    dial.setPosition(2350);
    QTRY_COMPARE(paints.count, 1);
    dial.setPosition(2350);
    dial.setPosition(9000);
    dial.setPosition(12000); // clamped to 8000, where it already is
    QTRY_COMPARE(paints.count, 2);
    QTest::qWait(30);
    QCOMPARE(paints.count, 2);
}

void tst_AngularMeter::needlePointsAtTheValue_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("degrees");

    // The dashboard's dials: mph and RPM from 225 degrees over 270, maf from 220 over 260.
    QTest::newRow("mph 0") << QSize(289, 277) << 160.0 << 225 << 270 << 0.0 << 225.0;
    // Every expected angle is offset - range * value / maximum. For 47.5 of 160, 270 * 47.5 / 160
    // = 80.15625 and 225 - 80.15625 = 144.84375. For maf 4200 of 13000, 260 * 4200 / 13000 = 84
    // and 220 - 84 = 136.
    QTest::newRow("mph 47.5") << QSize(289, 277) << 160.0 << 225 << 270 << 47.5 << 144.84375;
    QTest::newRow("mph 80") << QSize(289, 277) << 160.0 << 225 << 270 << 80.0 << 90.0;
    QTest::newRow("mph 160") << QSize(289, 277) << 160.0 << 225 << 270 << 160.0 << -45.0;
    QTest::newRow("rpm 2350") << QSize(289, 277) << 8000.0 << 225 << 270 << 2350.0 << 145.6875;
    QTest::newRow("rpm 6500") << QSize(289, 277) << 8000.0 << 225 << 270 << 6500.0 << 5.625;
    QTest::newRow("maf 4200") << QSize(254, 250) << 13000.0 << 220 << 260 << 4200.0 << 136.0;
    QTest::newRow("maf 13000") << QSize(254, 250) << 13000.0 << 220 << 260 << 13000.0 << -40.0;
}

void tst_AngularMeter::needlePointsAtTheValue()
{
    QFETCH(QSize, size);
    QFETCH(double, maximum);
    QFETCH(int, offset);
    QFETCH(int, range);
    QFETCH(double, value);
    QFETCH(double, degrees);

    AngularMeter dial;
    dial.setRange(0, maximum);
    dial.setAngleOffset(offset);
    dial.setAngleRange(range);
    dial.setTicks(160);
    dial.setLabels(8);
    dial.setCaption(QStringLiteral("RPM"));
    dial.setPosition(value);
    const QImage image = render(dial, size);
    // More than 50 colours shows a shaded face was painted at all, before the geometry checks run.
    QVERIFY(distinctColours(image) > 50);

    const QRectF rect(QPointF(0, 0), QSizeF(size));
    const QPointF centre = dial.dialCentre(rect);
    const double radius = dial.dialRadius(rect);
    QVERIFY(rect.contains(centre));
    // The centre must lie in the widget and the radius must exceed 40% of its width, so the
    // stretch sampled along the needle's angle is a real length of needle.
    QVERIFY(radius > size.width() * 0.4);
    QVERIFY2(shareAlong(image, centre, degrees, radius * 0.15, radius * 0.5, dial.needleColor()) >
                 0.8,
             "no needle along the value's angle");
    // The same stretch a quarter turn away must be almost free of needle colour; otherwise a face
    // mostly in that colour would pass the check above.
    QVERIFY(shareAlong(image, centre, degrees + 90.0, radius * 0.15, radius * 0.5,
                       dial.needleColor()) < 0.1);
    // The centre dot sits on the needle's pivot.
    QVERIFY(near(image.pixel(centre.toPoint()), dial.centerDotColor(), 200));
}

void tst_AngularMeter::dialFitsItsPlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("range");
    QTest::newRow("mph") << QSize(289, 277) << 225 << 270;
    QTest::newRow("maf") << QSize(254, 250) << 220 << 260;
}

void tst_AngularMeter::dialFitsItsPlace()
{
    QFETCH(QSize, size);
    QFETCH(int, offset);
    QFETCH(int, range);
    AngularMeter dial;
    dial.setAngleOffset(offset);
    dial.setAngleRange(range);
    const QImage image = render(dial, size);
    // Drawn on black: the dial leaves a margin on every side, and the base is cut flat above
    // the bottom so that a dial reaching past its window's edge still shows a whole bezel.
    const auto rowIsEmpty = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                return false;
        }
        return true;
    };
    // The top row must be untouched and the middle row drawn on.
    QVERIFY(rowIsEmpty(0));
    QVERIFY(!rowIsEmpty(size.height() / 2));
    // Walks up from the bottom to the lowest row holding any dial pixel. It must sit more than 15
    // rows above the bottom, below row 262 for the 277 high mph dial, and its number is printed on
    // failure.
    int lowest = size.height() - 1;
    while (lowest > 0 && rowIsEmpty(lowest))
        --lowest;
    QVERIFY2(lowest < size.height() - 15, qPrintable(QString::number(lowest)));
}

void tst_AngularMeter::settingsRedrawTheFace()
{
    AngularMeter dial;
    dial.setRange(0, 160);
    const QImage plain = render(dial, QSize(289, 277));
    dial.setZoneColor(2, Qt::yellow);
    const QImage yellow = render(dial, QSize(289, 277));
    QVERIFY(yellow != plain);
    dial.setPercent1(50);
    QVERIFY(render(dial, QSize(289, 277)) != yellow);
}

void tst_AngularMeter::labelsStayLegible_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("labels");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("range");

    // The dashboard's three dials as it sets them up.
    QTest::newRow("mph") << QSize(289, 277) << 160.0 << 160 << 16 << 225 << 270;
    QTest::newRow("RPM") << QSize(289, 277) << 8000.0 << 160 << 8 << 225 << 270;
    QTest::newRow("maf") << QSize(254, 250) << 13000.0 << 130 << 13 << 220 << 260;
}

// Every label can be read at every needle position: the needle, its shadow included, never
// touches a label, not even the one it points at, and neighbouring labels keep a gap.
void tst_AngularMeter::labelsStayLegible()
{
    QFETCH(QSize, size);
    QFETCH(double, maximum);
    QFETCH(int, ticks);
    QFETCH(int, labels);
    QFETCH(int, offset);
    QFETCH(int, range);

    AngularMeter dial;
    dial.setRange(0, maximum);
    dial.setTicks(ticks);
    dial.setLabels(labels);
    dial.setAngleOffset(offset);
    dial.setAngleRange(range);
    // Every setting the later renders use, the font included, is made before labelRects is asked,
    // so the boxes and the rendered digits come from the same configuration.
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setPixelSize(11);
    dial.setLabelFont(labelFont);
    dial.setCaption(QStringLiteral("X"));

    const QRectF rect(QPointF(0, 0), QSizeF(size));
    const QList<QRectF> boxes = dial.labelRects(rect);
    // labels divisions give labels + 1 boxes, one per value from 0 to maximum inclusive: 9 boxes
    // for RPM's 8.
    QCOMPARE(boxes.size(), labels + 1);

    for (int i = 1; i < boxes.size(); ++i) {
        const QRectF &a = boxes[i - 1];
        const QRectF &b = boxes[i];
        // The largest of the four signed separations is positive when the boxes are apart
        // horizontally or vertically and negative when they overlap. Only neighbouring boxes are
        // compared.
        const double gap = std::max({b.left() - a.right(), a.left() - b.right(),
                                     b.top() - a.bottom(), a.top() - b.bottom()});
        QVERIFY2(
            gap >= 4.0,
            qPrintable(
                QStringLiteral("labels %1 and %2 are %3 px apart").arg(i - 1).arg(i).arg(gap)));
    }

    // Each label with the needle on its value and with the needle across the dial: its digits
    // are there, and the same.
    const auto pixelsWhere = [](const QImage &image, const QRect &box, auto &&test) {
        // Counts the pixels in box for which test returns true, edges included, since QRect's
        // right and bottom are inclusive. test gets the pixel and its position.
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                count += test(image.pixel(x, y), QPoint(x, y)) ? 1 : 0;
        }
        return count;
    };
    for (int i = 0; i < boxes.size(); ++i) {
        // Label i stands for i / labels of the maximum: RPM label 3 is 8000 * 3 / 8 = 3000.
        const double value = maximum * i / labels;
        // The reference position is label (i + labels / 2) mod (labels + 1). For RPM, label 0 uses
        // label 4 at 4000, and label 6 uses (6 + 4) mod 9 = 1 at 1000. While labels is at least 2
        // this is never label i itself.
        dial.setPosition(maximum * ((i + labels / 2) % (labels + 1)) / labels);
        const QImage off = render(dial, size);
        dial.setPosition(value);
        const QImage on = render(dial, size);
        // toAlignedRect rounds the box outward to whole pixels.
        const QRect box = boxes[i].toAlignedRect();
        QVERIFY2(pixelsWhere(
                     off, box,
                     [&](QRgb pixel, QPoint) { return near(pixel, dial.labelColor(), 300); }) >= 8,
                 qPrintable(QStringLiteral("no digits in the box of label %1").arg(i)));
        // With the needle on the label's own value, no pixel of the box or of the one-pixel ring
        // around it may differ from the reference image.
        const int touched = pixelsWhere(on, box.adjusted(-1, -1, 1, 1), [&](QRgb pixel, QPoint at) {
            return pixel != off.pixel(at);
        });
        QVERIFY2(touched == 0,
                 qPrintable(QStringLiteral("the needle on %1 covers %2 pixels of its label")
                                .arg(value)
                                .arg(touched)));
    }
}

// A move repaints where the needle was and where it goes, not the whole dial, and what is shown
// afterwards is the dial as a whole paint draws it.
void tst_AngularMeter::movesRepaintOnlyTheNeedle()
{
    AngularMeter dial;
    dial.resize(289, 277);
    dial.setRange(0, 8000);
    dial.setTicks(160);
    dial.setLabels(8);
    dial.setCaption(QStringLiteral("RPM"));
    // The values cover a small step (2350 to 2400), a jump to just below the top, a return to 0
    // and a fractional position.
    checkPartialRepaints(dial, {2350.0, 2400.0, 7999.0, 0.0, 5125.5, 2360.0});
    // Stops here once checkPartialRepaints has recorded a failure, since its QCOMPARE and QVERIFY
    // return only from the helper itself.
    QVERIFY(!QTest::currentTestFailed());
}

QTEST_MAIN(tst_AngularMeter)
#include "tst_angularmeter.moc"
