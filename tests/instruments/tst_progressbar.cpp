/*
 * Checks ProgressBar's defaults, clamping and stepping, and that only a real position change
 * repaints it. It also checks that the rendered bar is lit up to the position and dark beyond it:
 * nearly continuous when smooth, and broken by gaps in block mode.
 */
#include "progressbar.h"

#include "instrumenttest.h"

#include <QTest>

using instruments::ProgressBar;
using namespace instrumenttest;

class tst_ProgressBar : public QObject
{
    Q_OBJECT
private slots:
    void startsFull();
    void clampsAndSteps();
    void repaintsOnlyWhenThePositionChanges();
    void fillsUpToThePosition_data();
    void fillsUpToThePosition();
};

void tst_ProgressBar::startsFull()
{
    ProgressBar bar;
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.position(), 100);
}

void tst_ProgressBar::clampsAndSteps()
{
    ProgressBar bar;
    bar.setPosition(150);
    QCOMPARE(bar.position(), 100);
    bar.setPosition(-1);
    QCOMPARE(bar.position(), 0);
    bar.setStep(1);
    bar.stepIt();
    QCOMPARE(bar.position(), 1);
    bar.setPosition(100);
    // stepIt adds the step and clamps. From 100 it stays at 100, and a step of int max from 50
    // lands on 100 with no wrap-around.
    bar.stepIt();
    QCOMPARE(bar.position(), 100);
    bar.setStep(std::numeric_limits<int>::max());
    bar.setPosition(50);
    bar.stepIt();
    QCOMPARE(bar.position(), 100);
}

void tst_ProgressBar::repaintsOnlyWhenThePositionChanges()
{
    ProgressBar bar;
    bar.resize(297, 66);
    PaintCounter paints(&bar);
    QVERIFY(settle(bar, paints));
    // The bar starts at 100, so 100 and 250 (which clamps to 100) cause no paint, and 22 causes
    // one.
    bar.setPosition(100);
    bar.setPosition(250);
    QTest::qWait(30);
    QCOMPARE(paints.count, 0);
    bar.setPosition(22);
    QTRY_COMPARE(paints.count, 1);
}

void tst_ProgressBar::fillsUpToThePosition_data()
{
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("position");
    QTest::newRow("smooth full") << true << 100;
    QTest::newRow("smooth 22") << true << 22;
    QTest::newRow("smooth empty") << true << 0;
    QTest::newRow("blocks 60") << false << 60;
}

void tst_ProgressBar::fillsUpToThePosition()
{
    QFETCH(bool, smooth);
    QFETCH(int, position);
    ProgressBar bar;
    bar.setSmooth(smooth);
    bar.setPosition(position);
    const QImage image = render(bar, QSize(297, 66));
    const QRectF area = bar.barArea(QRectF(0, 0, 297, 66));
    const int y = int(area.center().y());
    // end is the column the fill should reach, in proportion to the position out of the default
    // maximum of 100.
    const double end = area.left() + area.width() * position / 100.0;

    int filled = 0;
    int gaps = 0;
    for (int x = int(area.left()) + 1; x < int(area.right()) - 1; ++x) {
        const bool lit = near(image.pixel(x, y), bar.barColor(), 90);
        // Columns within one pixel of end are skipped to allow for a smoothed edge. Columns before
        // it count as lit or as gaps; beyond it, none may be lit.
        if (x < end - 1) {
            filled += lit;
            gaps += !lit;
        } else if (x > end + 1) {
            QVERIFY2(!lit, qPrintable(QStringLiteral("lit beyond the position at %1").arg(x)));
        }
    }
    // inside is the number of columns expected lit, at least 60% of which must be. At position 0
    // it is 0, so only the dark check beyond end matters.
    const int inside = std::max(0, int(end) - int(area.left()) - 2);
    if (smooth)
        QVERIFY(gaps <= 2);
    else
        QVERIFY(gaps > 5);
    QVERIFY(filled >= inside * 0.6);
}

QTEST_MAIN(tst_ProgressBar)
#include "tst_progressbar.moc"
