/*
 * Tests the grid that shows PIDs in pairs of cells: a text cell and a value cell to its right,
 * with the PID's Id as the tag of both. fill builds a table whose PIDs take the first free cells
 * in turn, and consistent checks the grid's tags against each PID's own Cell. The slots cover
 * placing, a drag-and-drop exchange, the refusal of an exchange whose details no longer match the
 * grid, and clearing. Each slot builds its own PidTable, so no state carries from one slot to the
 * next.
 */
#include "pidtable.h"

#include <QTest>

using namespace pidgrid;

// The table's cells against each PID's own cell: a fault that updates one and not the other
// shows a PID where it is not, or loses it at the next save.
class tst_PidTable : public QObject
{
    Q_OBJECT

    // PIDs 1 to count with Ids 11, 12, ..., named "%Pk%", described "Pk", in cells (0, k).
    static void fill(PidTable &table, int count)
    {
        table.setCount(count);
        for (int slot = 1; slot <= count; ++slot) {
            PidRecord &pid = table.create(slot);
            pid.Id = 10 + slot;
            pid.Name = "%P" + QByteArray::number(slot) + '%';
            pid.Description = 'P' + QByteArray::number(slot);
            pid.Value = QByteArray::number(slot * 100);
        }
        // All records get their Id and Name before index runs, and placing waits until after it.
        table.index();
        // FindFreeCell gives the first cell not yet taken, so on an empty table PID k lands in (0,
        // k), as placeShowsDescriptionAndValue checks for PID 2.
        for (int slot = 1; slot <= count; ++slot)
            table.place(slot, table.FindFreeCell());
    }

    // Each PID's cell holds that PID, and no other cell does.
    static bool consistent(const PidTable &table)
    {
        int taken = 0;
        // Columns 0, 2 and 4 hold the text cells, and col + 1 holds the value cell of each pair.
        for (int col : {0, 2, 4}) {
            // Row 0 is the header row, so PID rows start at 1.
            for (int row = 1; row < PidTable::RowCount; ++row) {
                if (table.tag(col, row) != table.tag(col + 1, row))
                    return false;
                // taken counts occupied pairs, not single cells, so it can be compared with the
                // number of placed PIDs.
                taken += table.tag(col, row) != 0;
            }
        }
        int placed = 0;
        for (int slot = 1; slot <= table.count(); ++slot) {
            const PidRecord &pid = table[slot];
            // An unplaced PID has no cell to check and does not count as placed.
            if (pid.Unplaced())
                continue;
            ++placed;
            if (table.tag(pid.Cell.x(), pid.Cell.y()) != pid.Id)
                return false;
        }
        // A PID whose cell lost its tag, or a tagged pair that no placed PID claims, makes the two
        // counts differ.
        return placed == taken;
    }

private slots:
    void placeShowsDescriptionAndValue();
    void exchange_data();
    void exchange();
    void staleExchangeChangesNothing();
    void clearEmptiesEverything();
};

void tst_PidTable::placeShowsDescriptionAndValue()
{
    PidTable table;
    fill(table, 3);
    QCOMPARE(table[2].Cell, QPoint(0, 2));
    QCOMPARE(table.text(0, 2), QByteArray("P2"));
    QCOMPARE(table.text(1, 2), QByteArray("200"));
    QCOMPARE(table.tag(1, 2), 12);
    // The header row holds column titles, not PID data.
    QCOMPARE(table.text(2, 0), QByteArray("Description"));
    // Three PIDs fill rows 1 to 3 of the first pair, so the next free cell is (0, 4).
    QCOMPARE(table.FindFreeCell(), QPoint(0, 4));
    QVERIFY(consistent(table));
    const CellSet changed = table.takeChanged();
    // Each of the three placed PIDs marks two cells, its text and its value: 3 × 2 = 6.
    QCOMPARE(int(changed.count()), 6);
    // (1, 3) is the value cell of PID 3.
    QVERIFY(changed.test(PidTable::cellBit(1, 3)));
    // takeChanged empties the set it returns, so a second call finds nothing.
    QVERIFY(table.takeChanged().none());
}

void tst_PidTable::exchange_data()
{
    // PID 1 is dragged from (0, 1) and dropped on drop. dropText is what the drop cell showed
    // before the drop, and dragCellText is what (0, 1) shows afterwards.
    QTest::addColumn<QPoint>("drop");
    QTest::addColumn<QByteArray>("dropText");
    QTest::addColumn<QPoint>("cellOfPid1");
    QTest::addColumn<QPoint>("cellOfPid3");
    QTest::addColumn<QByteArray>("dragCellText");

    // Dropping on PID 3 swaps the two PIDs, so PID 3 moves up to (0, 1).
    QTest::newRow("with another PID")
        << QPoint(0, 3) << QByteArray("P3") << QPoint(0, 3) << QPoint(0, 1) << QByteArray("P3");
    // PID 3 keeps its cell, and (0, 1) is left empty.
    QTest::newRow("to a free cell")
        << QPoint(4, 20) << QByteArray() << QPoint(4, 20) << QPoint(0, 3) << QByteArray();
    QTest::newRow("a free cell with dropped text")
        << QPoint(2, 5) << QByteArray("From an editor") << QPoint(2, 5) << QPoint(0, 3)
        << QByteArray("From an editor");
    // Dropping PID 1 on itself changes no cell.
    QTest::newRow("onto its own cell")
        << QPoint(0, 1) << QByteArray("P1") << QPoint(0, 1) << QPoint(0, 3) << QByteArray("P1");
}

void tst_PidTable::exchange()
{
    QFETCH(QPoint, drop);
    QFETCH(QByteArray, dropText);
    QFETCH(QPoint, cellOfPid1);
    QFETCH(QPoint, cellOfPid3);
    QFETCH(QByteArray, dragCellText);

    PidTable table;
    fill(table, 3);
    // The drop cell's old text is written first, so its tag can be read as it was before the drop.
    table.putText(drop.x(), drop.y(), dropText);
    const qint32 dropTag = table.tag(drop.x(), drop.y());
    // The drop cell then shows "P1", as the view would after a drop.
    table.putText(drop.x(), drop.y(), "P1");
    // Id 11 belongs to PID 1. The tag and the text show what the drop cell held before the drop.
    QVERIFY(table.exchange({0, 1}, 11, drop, dropTag, dropText));

    QCOMPARE(table[1].Cell, cellOfPid1);
    QCOMPARE(table[3].Cell, cellOfPid3);
    QCOMPARE(table.text(0, 1), dragCellText);
    QCOMPARE(table.text(drop.x(), drop.y()), QByteArray("P1"));
    // An exchange moves texts only. Both value cells stay empty until the next refresh fills them.
    QVERIFY(table.text(1, 1).isEmpty());
    QVERIFY(table.text(drop.x() + 1, drop.y()).isEmpty());
    QVERIFY(consistent(table));

    // The next refresh shows each PID in its new cell.
    const QList<int> refreshed = table.refresh();
    QCOMPARE(table.text(cellOfPid1.x() + 1, cellOfPid1.y()), QByteArray("100"));
    QCOMPARE(table.text(cellOfPid3.x(), cellOfPid3.y()), QByteArray("P3"));
    // With three PIDs in the table, refresh returns three entries.
    QCOMPARE(refreshed.size(), 3);
}

void tst_PidTable::staleExchangeChangesNothing()
{
    PidTable table;
    fill(table, 3);
    // Clears the marks left by fill, so the final check sees only what the refused exchanges did.
    table.takeChanged();
    // Id 99 is not the tag of the dragged cell, which holds PID 1 with Id 11.
    QVERIFY(!table.exchange({0, 1}, 99, {0, 2}, 12, "P2"));
    // The drop cell holds PID 2 with tag 12, not 0.
    QVERIFY(!table.exchange({0, 1}, 11, {0, 2}, 0, "P2"));
    // (1, 1) is a value cell, not the text cell where PID 1 is shown.
    QVERIFY(!table.exchange({1, 1}, 11, {0, 2}, 12, "P2"));
    QCOMPARE(table[1].Cell, QPoint(0, 1));
    QCOMPARE(table.text(1, 1), QByteArray("100"));
    // Refused exchanges mark no cell as changed.
    QVERIFY(table.takeChanged().none());
}

void tst_PidTable::clearEmptiesEverything()
{
    PidTable table;
    fill(table, 3);
    table.clear();
    QCOMPARE(table.count(), 0);
    QVERIFY(!table.holds(1));
    // Clearing frees every cell, so the search starts again at the first PID row.
    QCOMPARE(table.FindFreeCell(), QPoint(0, 1));
    QVERIFY(table.text(0, 1).isEmpty());
    QVERIFY(table.text(1, 1).isEmpty());
    QCOMPARE(table.tag(0, 1), 0);
    // No slot is indexed under a name after clear.
    QVERIFY(table.slotsNamed("%P1%") == nullptr);
}

QTEST_MAIN(tst_PidTable)
#include "tst_pidtable.moc"
