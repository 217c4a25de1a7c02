/*
 * Data-driven test of ScaleColumns, which scales column widths to fill an available width. Each
 * row gives widths, the width to fill and the expected result: even division, rounding pixels left
 * over going to column 0, narrowing, unequal widths, and an available width of 0, which leaves the
 * widths as they were.
 */
#include "columnscaling.h"

#include <QTest>

using pidgrid::ScaleColumns;

class tst_ColumnScaling : public QObject
{
    Q_OBJECT
private slots:
    void scale_data();
    void scale();
};

void tst_ColumnScaling::scale_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("available");
    QTest::addColumn<QList<int>>("scaled");

    const QList<int> six(6, 128);
    QTest::newRow("equal, divides evenly") << six << 768 << QList<int>(6, 128);
    QTest::newRow("equal, leftover to column 0")
        << six << 772 << QList<int>{132, 128, 128, 128, 128, 128};
    // 755 over six columns is 125 with 5 over, so column 0 gets 130.
    QTest::newRow("equal, narrower") << six << 755 << QList<int>{130, 125, 125, 125, 125, 125};
    QTest::newRow("leftover to the first of the widest")
        << QList<int>{50, 100, 100} << 251 << QList<int>{50, 101, 100};
    QTest::newRow("nothing to fill") << six << 0 << six;
}

void tst_ColumnScaling::scale()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, available);
    QFETCH(QList<int>, scaled);
    QCOMPARE(ScaleColumns(widths, available), scaled);
}

QTEST_MAIN(tst_ColumnScaling)
#include "tst_columnscaling.moc"
