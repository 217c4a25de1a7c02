#include "corefakes.h"

#include <QTest>

using namespace pidgrid;

namespace {

// Alpha (0,1), Bravo (0,2), Charlie (0,3), Delta (0,4); (0,5) is the first free cell.
const QByteArray FourLetters =
    R"(4;%A%;"Alpha";11;%B%;"Bravo";12;%C%;"Charlie";13;%D%;"Delta";14;)";
const QByteArray FourValues = "%A%,1;%B%,2;%C%,3;%D%,4;";

// Every description cell that holds a tag or a text, with the value cell beside it:
// "(col,row) description = value #tag".
QStringList layout(const PidTable &grid)
{
    QStringList cells;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < PidTable::RowCount; ++row) {
            const qint32 tag = grid.tag(col, row);
            if (tag == 0 && grid.text(col, row).isEmpty())
                continue;
            cells.append(QStringLiteral("(%1,%2) %3 = %4 #%5")
                             .arg(col)
                             .arg(row)
                             .arg(QString::fromUtf8(grid.text(col, row)),
                                  QString::fromUtf8(grid.text(col + 1, row)))
                             .arg(tag));
        }
    }
    return cells;
}

// The grid control's part of a drag from one cell to another: the steps in their order, the
// dropped text put into the drop cell when the drop is taken. Gives the steps' answers and the
// rows the main window refits after an exchange.
QString dragAndDrop(PidGridCore &core, QPoint from, QPoint to)
{
    const QByteArray text = core.pids().text(from.x(), from.y());
    if (!core.startDrag(from.y(), from.x()))
        return QStringLiteral("drag refused");
    QString answers = QStringLiteral("dragged");
    if (!PidGridCore::acceptsDropOver(to.y(), to.x())) {
        answers += QStringLiteral(", over refused");
    } else if (!core.dropOn(to.y(), to.x())) {
        answers += QStringLiteral(", drop refused");
    } else {
        core.putCellText(to.x(), to.y(), text);
        answers += QStringLiteral(", dropped");
    }
    if (const auto rows = core.endDrag())
        answers += QStringLiteral(", refit %1 %2").arg(rows->first).arg(rows->second);
    return answers;
}
} // namespace

// Rearranging the grid by dragging a PID's cell onto another.
class tst_GridDrag : public QObject
{
    Q_OBJECT

    using Fixture = CoreFixture;

private slots:
    void drag_data();
    void drag();
    void dropFromOtherProgramLeavesNoTarget();
    void gridRebuiltDuringDragExchangesNothing();
};

void tst_GridDrag::drag_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("afterDrop");
    QTest::addColumn<QStringList>("afterData");
    QTest::addColumn<QPoint>("freeCell");

    const QStringList shown = {"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12",
                               "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14"};
    const QPoint firstFree(0, 5);

    QTest::newRow("value cell") << QPoint(1, 1) << QPoint(0, 3) << "drag refused" << shown << shown
                                << firstFree;
    QTest::newRow("free cell") << QPoint(0, 5) << QPoint(0, 3) << "drag refused" << shown << shown
                               << firstFree;
    QTest::newRow("header") << QPoint(0, 0) << QPoint(0, 3) << "drag refused" << shown << shown
                            << firstFree;
    QTest::newRow("over a value cell")
        << QPoint(0, 1) << QPoint(3, 2) << "dragged, over refused" << shown << shown << firstFree;
    QTest::newRow("over the header")
        << QPoint(0, 1) << QPoint(2, 0) << "dragged, over refused" << shown << shown << firstFree;

    QTest::newRow("exchange of two PIDs")
        << QPoint(0, 1) << QPoint(0, 3) << "dragged, dropped, refit 3 1"
        << QStringList{"(0,1) Charlie =  #13", "(0,2) Bravo = 2 #12", "(0,3) Alpha =  #11",
                       "(0,4) Delta = 4 #14"}
        << QStringList{"(0,1) Charlie = 3 #13", "(0,2) Bravo = 2 #12", "(0,3) Alpha = 1 #11",
                       "(0,4) Delta = 4 #14"}
        << firstFree;

    // The old cell is free again and the first one FindFreeCell hands out.
    QTest::newRow("move to a free cell")
        << QPoint(0, 2) << QPoint(2, 7) << "dragged, dropped, refit 7 2"
        << QStringList{"(0,1) Alpha = 1 #11", "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14",
                       "(2,7) Bravo =  #12"}
        << QStringList{"(0,1) Alpha = 1 #11", "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14",
                       "(2,7) Bravo = 2 #12"}
        << QPoint(0, 2);

    QTest::newRow("drop on its own cell")
        << QPoint(0, 4) << QPoint(0, 4) << "dragged, dropped, refit 4 4"
        << QStringList{"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12", "(0,3) Charlie = 3 #13",
                       "(0,4) Delta =  #14"}
        << shown << firstFree;
}

void tst_GridDrag::drag()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, answers);
    QFETCH(QStringList, afterDrop);
    QFETCH(QStringList, afterData);
    QFETCH(QPoint, freeCell);
    Fixture f;
    f.init(FourLetters);
    f.send(hostlink::ptData, FourValues);
    FakeWindow &alpha = *f.frame.windows.at(0);
    alpha.updates = 0;

    QCOMPARE(dragAndDrop(f.core, from, to), answers);
    QCOMPARE(layout(f.core.pids()), afterDrop);
    QCOMPARE(f.core.pids().FindFreeCell(), freeCell);
    QVERIFY(f.core.dropTarget().none());
    // The windows and the table are not touched.
    QCOMPARE(alpha.updates, 0);
    QCOMPARE(f.core.pids()[1].Value, QByteArray("1"));

    QCOMPARE(f.send(hostlink::ptData, FourValues), 1);
    QCOMPARE(layout(f.core.pids()), afterData);
    // A later drag that finds no drop changes nothing.
    dragAndDrop(f.core, {0, 1}, {1, 1});
    QCOMPARE(layout(f.core.pids()), afterData);
}

// Text from another program is dropped on a description cell without a drag of this grid: the
// target it leaves must not take part in a later drag of the grid that ends without a drop.
void tst_GridDrag::dropFromOtherProgramLeavesNoTarget()
{
    Fixture f;
    f.init(FourLetters);
    f.send(hostlink::ptData, FourValues);
    QVERIFY(PidGridCore::acceptsDropOver(3, 0));
    QVERIFY(f.core.dropOn(3, 0));
    f.core.putCellText(0, 3, "From an editor");

    QVERIFY(f.core.startDrag(1, 0));
    QVERIFY(!f.core.endDrag());
    const QStringList expected = {"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12",
                                  "(0,3) From an editor = 3 #13", "(0,4) Delta = 4 #14"};
    QCOMPARE(layout(f.core.pids()), expected);

    // The next refresh brings the PID's own description back.
    f.send(hostlink::ptData, FourValues);
    QCOMPARE(f.core.pids().text(0, 3), QByteArray("Charlie"));
}

// An INIT handled while the pointer still holds a PID rebuilds the grid: the positions the
// drag started from are gone, and exchanging their tags would show one PID twice.
void tst_GridDrag::gridRebuiltDuringDragExchangesNothing()
{
    Fixture f;
    f.init(FourLetters);
    f.send(hostlink::ptData, FourValues);
    QVERIFY(f.core.startDrag(1, 0));
    f.send(hostlink::ptInit, R"(2;%D%;"Delta";14;%A%;"Alpha";11;)");
    QVERIFY(PidGridCore::acceptsDropOver(2, 0));
    QVERIFY(f.core.dropOn(2, 0));
    f.core.putCellText(0, 2, "Alpha");
    QVERIFY(!f.core.endDrag());

    QVERIFY(f.core.dropTarget().none());
    f.send(hostlink::ptData, "%A%,1;%D%,4;");
    QCOMPARE(layout(f.core.pids()), QStringList({"(0,1) Delta = 4 #14", "(0,2) Alpha = 1 #11"}));
}

QTEST_MAIN(tst_GridDrag)
#include "tst_griddrag.moc"
