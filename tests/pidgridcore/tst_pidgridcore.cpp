/*
 * Tests how the core handles host packets. INIT builds the PID table, its grid cells and one
 * hidden window per PID. DATA stores values by name and refreshes the cells and windows. Malformed
 * packets end the program with a message box. Other tests cover the watchdog, the window cascade,
 * the private messages and toggling windows. Each test uses a CoreFixture, whose init sends an
 * INIT packet and whose send sends any packet type, while Timer1Timer advances the watchdog.
 * Results are read from pids(), the fake frame's windows, the recorded statuses, the log, the
 * dialog messages and spies on the core's signals.
 */
#include "conversions.h"
#include "corefakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace pidgrid;
using hostlink::HostPacket;

namespace {

// Each PID is a name, a quoted description and an Id after the leading count; the two throttle
// PIDs share %TPS% so that one DATA item can set two PIDs.
const QByteArray FourPids =
    R"(4;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%TPS%;"Throttle A";3;%TPS%;"Throttle B";4;)";

} // namespace

class tst_PidGridCore : public QObject
{
    Q_OBJECT

    using Fixture = CoreFixture;

private slots:
    void initBuildsTable();
    void placement_data();
    void placement();
    void secondInitRebuilds();
    void initCountZero();
    void initKeepsFirst80();
    void idZeroNeverTakesACell();
    void data_data();
    void data();
    void dataBeforeInit();
    void dataSignalsChangedCellsOnly();
    void lookupsFollowCellsAndInit();
    void packetErrorsEndProgram_data();
    void packetErrorsEndProgram();
    void otherPacketsAnswerZero_data();
    void otherPacketsAnswerZero();
    void resetPids();
    void watchdog();
    void watchdogDuringBoxes_data();
    void watchdogDuringBoxes();
    void cascade_data();
    void cascade();
    void privateMessages();
    void showAndToggleWindows();
};

void tst_PidGridCore::initBuildsTable()
{
    Fixture f;
    QCOMPARE(f.init(FourPids), 1);

    // pids() is indexed from 1, so PIDs 1 to 4 exist and 5 does not.
    QCOMPARE(f.core.pidCount(), 4);
    QVERIFY(f.core.initDone());
    QCOMPARE(f.core.pids()[1].Name, QByteArray("%RPM%"));
    QCOMPARE(f.core.pids()[1].Description, QByteArray("Engine Speed"));
    QCOMPARE(f.core.pids()[1].Id, 7);
    QCOMPARE(f.core.pids()[4].Id, 4);
    QVERIFY(f.core.pids()[4].Value.isEmpty());
    QVERIFY(!f.core.pids().holds(5));

    const PidTable &grid = f.core.pids();
    // Row k shows PID k: column 0 holds its description and column 1 its value, and both cells
    // carry its Id as their tag.
    QCOMPARE(grid.text(0, 1), QByteArray("Engine Speed"));
    QCOMPARE(grid.tag(0, 1), 7);
    QCOMPARE(grid.tag(1, 1), 7);
    QVERIFY(grid.text(1, 1).isEmpty());
    QCOMPARE(grid.text(0, 4), QByteArray("Throttle B"));
    QCOMPARE(grid.tag(0, 5), 0);

    QCOMPARE(f.statuses, QStringList({"INIT Packet Recv", "Watching for PID Data"}));
    const QByteArrayList log = f.log;
    // The log holds the raw packet text and "--", then four lines for each PID: its name,
    // description, Id and an "adding" line.
    QCOMPARE(log.mid(0, 6), QByteArrayList({FourPids, "--", "m %RPM%", "d Engine Speed", "I 7",
                                            "adding Engine Speed %RPM% 7"}));
    // 2 + 4 * 4 = 18 entries for four PIDs.
    QCOMPARE(log.size(), 2 + 4 * 4);

    QCOMPARE(f.frame.windows.size(), 4);
    QCOMPARE(f.frame.windows[1]->caption, QByteArray("Vehicle Speed"));
    QCOMPARE(f.frame.windows[1]->title, QByteArray("Vehicle Speed"));
    // INIT creates the windows hidden, each titled with its PID's description.
    QVERIFY(!f.frame.windows[1]->shown);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void tst_PidGridCore::placement_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("60 PIDs fill the grid") << 60 << QStringList();
    QTest::newRow("the 61st has no room") << 61 << QStringList{"No room Left"};
    QTest::newRow("70 PIDs: one box for all that stay out") << 70 << QStringList{"No room Left"};
}

void tst_PidGridCore::placement()
{
    QFETCH(int, count);
    QFETCH(QStringList, messages);
    Fixture f;
    QCOMPARE(f.init(numberedInit(count)), 1);

    // PID k goes to column 2*((k-1)/20), row (k-1)%20+1; for example, k = 23 lands in column 2,
    // row 3, and k = 60 in column 4, row 20, so three description columns of 20 rows hold 60 PIDs.
    for (int k = 1; k <= qMin(count, 60); ++k) {
        const int col = 2 * ((k - 1) / 20);
        const int row = (k - 1) % 20 + 1;
        QCOMPARE(f.core.pids().tag(col, row), k);
        QCOMPARE(f.core.pids().text(col, row), "PID " + QByteArray::number(k));
        QVERIFY(!f.core.pids()[k].Unplaced());
    }
    // PIDs beyond the 60th get no cell.
    for (int k = 61; k <= count; ++k)
        QVERIFY(f.core.pids()[k].Unplaced());
    // A single "No room Left" box appears whether one PID or ten stay out.
    QCOMPARE(f.dialogs.messages, messages);
    // With all 60 cells taken, FindFreeCell answers (-1, -1).
    QCOMPARE(f.core.pids().FindFreeCell(), QPoint(-1, -1));
}

void tst_PidGridCore::secondInitRebuilds()
{
    Fixture f;
    f.init(FourPids);
    f.send(hostlink::ptData, "%RPM%,2500;%MPH%,55;");

    // A second INIT destroys the four old windows and clears the old rows, including the value
    // 2500 stored under the first INIT.
    QCOMPARE(f.init(R"(2;%ECT%;"Coolant";20;%IAT%;"Intake Air";21;)"), 1);
    QCOMPARE(f.frame.destroyedWindows, 4);
    QCOMPARE(f.core.pidCount(), 2);
    QVERIFY(!f.core.pids().holds(3));
    QCOMPARE(f.core.pids().text(0, 1), QByteArray("Coolant"));
    QVERIFY(f.core.pids().text(1, 1).isEmpty());
    QCOMPARE(f.core.pids().tag(0, 3), 0);
    QVERIFY(f.core.pids().text(0, 3).isEmpty());
    // The cascade starts again at the top-left corner.
    QCOMPARE(f.frame.windows[0]->rect.topLeft(), QPoint(0, 0));
}

void tst_PidGridCore::initCountZero()
{
    Fixture f;
    f.init(FourPids);
    // A count of zero is accepted and empties the table, and the program still watches for data.
    QCOMPARE(f.init("0;"), 1);
    QCOMPARE(f.core.pidCount(), 0);
    QCOMPARE(f.core.pids().tag(0, 1), 0);
    QVERIFY(f.core.pids().text(0, 1).isEmpty());
    QCOMPARE(f.statuses.last(), QString("Watching for PID Data"));
}

void tst_PidGridCore::initKeepsFirst80()
{
    Fixture f;
    // Of 85 announced PIDs only MaxPids, 80, are kept, with a window each and a log line about the
    // rest.
    QCOMPARE(f.init(numberedInit(85)), 1);
    QCOMPARE(f.core.pidCount(), MaxPids);
    QCOMPARE(f.core.pids()[80].Name, QByteArray("%P80%"));
    QCOMPARE(f.frame.windows.size(), 80);
    QVERIFY(f.log.contains("INIT announces 85 PIDs; only the first 80 are kept"));

    // A long count does not need the fields beyond slot 80.
    QCOMPARE(f.init(numberedInit(200, 80)), 1);
    QCOMPARE(f.core.pidCount(), MaxPids);
}

void tst_PidGridCore::idZeroNeverTakesACell()
{
    Fixture f;
    // A PID with Id 0 stays without a cell, so the next two PIDs take rows 1 and 2.
    QCOMPARE(f.init(R"(3;%Z%;"Zero";0;%A%;"Alpha";5;%B%;"Beta";6;)"), 1);
    QVERIFY(f.core.pids()[1].Unplaced());
    QCOMPARE(f.core.pids().tag(0, 1), 5);
    QCOMPARE(f.core.pids().tag(0, 2), 6);

    // The Id-0 PID still stores its value, but no cell shows it and its window is never updated.
    QCOMPARE(f.send(hostlink::ptData, "%Z%,1;%A%,2;%B%,3;"), 1);
    QCOMPARE(f.core.pids()[1].Value, QByteArray("1"));
    for (int row = 3; row <= 20; ++row) {
        QVERIFY(f.core.pids().text(0, row).isEmpty());
        QVERIFY(f.core.pids().text(1, row).isEmpty());
    }
    QVERIFY(f.core.pids().text(2, 1).isEmpty());
    // The first free cell is therefore row 3 of column 0.
    QCOMPARE(f.core.pids().FindFreeCell(), QPoint(0, 3));
    QCOMPARE(f.frame.windows[0]->updates, 0);
}

void tst_PidGridCore::data_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArrayList>("values"); // the four PIDs' stored values
    QTest::addColumn<QByteArrayList>("shown");  // their value cells

    // Each row gives the DATA text, the expected answer, the four stored values and the four value
    // cells.
    QTest::newRow("exact keys") << QByteArray("%RPM%,2500;%MPH%,55.5;") << 1
                                << QByteArrayList{"2500", "55.5", "", ""}
                                << QByteArrayList{"2500", "55.5", "", ""};
    QTest::newRow("value keeps later commas")
        << QByteArray("%RPM%,1,5;") << 1 << QByteArrayList{"1,5", "", "", ""}
        << QByteArrayList{"1,5", "", "", ""};
    QTest::newRow("case differs: dropped")
        << QByteArray("%rpm%,9;%MPH%,3;") << 1 << QByteArrayList{"", "3", "", ""}
        << QByteArrayList{"", "3", "", ""};
    QTest::newRow("unknown name dropped")
        << QByteArray("%XYZ%,1;") << 1 << QByteArrayList{"", "", "", ""}
        << QByteArrayList{"", "", "", ""};
    QTest::newRow("shared name sets both")
        << QByteArray("%TPS%,42;") << 1 << QByteArrayList{"", "", "42", "42"}
        << QByteArrayList{"", "", "42", "42"};
    // An item is taken only when a ';' ends it, so a final item without one is dropped.
    QTest::newRow("no trailing ';': last item lost")
        << QByteArray("%RPM%,1;%MPH%,2") << 1 << QByteArrayList{"1", "", "", ""}
        << QByteArrayList{"1", "", "", ""};
    // An item without a comma makes the packet answer 0: values stored before it stay stored, but
    // no cell shows them.
    QTest::newRow("item without comma stops the packet")
        << QByteArray("%RPM%,1;junk;%MPH%,2;") << 0 << QByteArrayList{"1", "", "", ""}
        << QByteArrayList{"", "", "", ""};
    QTest::newRow("empty item stops the packet")
        << QByteArray("%RPM%,1;;%MPH%,2;") << 0 << QByteArrayList{"1", "", "", ""}
        << QByteArrayList{"", "", "", ""};
    QTest::newRow("only the deleted item")
        << QByteArray("%RPM%,7") << 1 << QByteArrayList{"", "", "", ""}
        << QByteArrayList{"", "", "", ""};
}

void tst_PidGridCore::data()
{
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    QFETCH(QByteArrayList, values);
    QFETCH(QByteArrayList, shown);

    Fixture f;
    f.init(FourPids);
    // Five ticks before the packet let ticksWithoutData show whether the packet reset the
    // watchdog: 0 after a complete packet, still 5 after one cut short.
    for (int tick = 1; tick <= 5; ++tick)
        f.core.Timer1Timer();
    QSignalSpy refreshed(&f.core, &PidGridCore::valuesRefreshed);
    QCOMPARE(f.send(hostlink::ptData, text), result);

    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(f.core.pids()[k].Value, values[k - 1]);
        QCOMPARE(f.core.pids().text(1, k), shown[k - 1]);
        QCOMPARE(f.frame.windows[k - 1]->value, shown[k - 1]);
    }
    // Only a complete packet feeds the watchdog.
    QCOMPARE(f.core.ticksWithoutData(), result == 1 ? 0 : 5);
    // A complete packet hands every PID with a cell to its window once.
    QCOMPARE(refreshed.size(), result);
    // The refresh names every PID that has a cell, 1 to 4, even those whose value did not change.
    if (result == 1)
        QCOMPARE(refreshed.at(0).at(0).value<QList<int>>(), QList<int>({1, 2, 3, 4}));
    QVERIFY(f.dialogs.messages.isEmpty());

    // Whatever a cut-short packet stored shows with the next complete one.
    QCOMPARE(f.send(hostlink::ptData, "%XYZ%,0;"), 1);
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(f.core.pids().text(1, k), values[k - 1]);
}

// DATA finds its PIDs by name and the cells by their PIDs, whatever moved since the INIT.
void tst_PidGridCore::lookupsFollowCellsAndInit()
{
    Fixture f;
    f.init(FourPids);
    const PidTable &grid = f.core.pids();
    // Exchange the cells of %RPM% (Id 7) and %MPH% (Id 12), as a drag leaves them.
    QVERIFY(f.core.exchangeCells({0, 1}, 7, {0, 2}, 12, "Vehicle Speed"));
    QCOMPARE(f.core.pids()[1].Cell, QPoint(0, 2));
    QCOMPARE(f.core.pids()[2].Cell, QPoint(0, 1));

    QCOMPARE(f.send(hostlink::ptData, "%MPH%,55;%RPM%,2500;%TPS%,9;"), 1);
    QCOMPARE(grid.text(0, 1), QByteArray("Vehicle Speed"));
    QCOMPARE(grid.text(1, 1), QByteArray("55"));
    QCOMPARE(grid.text(0, 2), QByteArray("Engine Speed"));
    QCOMPARE(grid.text(1, 2), QByteArray("2500"));
    QCOMPARE(grid.text(1, 3), QByteArray("9"));
    QCOMPARE(grid.text(1, 4), QByteArray("9"));
    // Windows 0 and 1 are each refreshed once, even though their PIDs swapped rows.
    QCOMPARE(f.frame.windows[0]->updates, 1);
    QCOMPARE(f.frame.windows[1]->updates, 1);

    // Two PIDs with one Id: each cell that carries it shows both in turn, the later one
    // staying, and each PID's window is refreshed once for each such cell.
    f.init(R"(2;%A%;"Alpha";5;%B%;"Bravo";5;)");
    QCOMPARE(f.send(hostlink::ptData, "%A%,1;%B%,2;"), 1);
    QCOMPARE(grid.text(0, 1), QByteArray("Bravo"));
    QCOMPARE(grid.text(1, 1), QByteArray("2"));
    QCOMPARE(grid.text(0, 2), QByteArray("Bravo"));
    QCOMPARE(f.frame.windows[0]->updates, 2);
    QCOMPARE(f.frame.windows[1]->updates, 2);

    // A second INIT gives other names to the same Ids: the old names no longer set anything.
    f.init(R"(2;%ECT%;"Coolant";7;%RPM%;"Engine Speed";20;)");
    QCOMPARE(f.send(hostlink::ptData, "%ECT%,90;%RPM%,3000;%MPH%,1;"), 1);
    QCOMPARE(f.core.pids()[1].Value, QByteArray("90"));
    QCOMPARE(f.core.pids()[2].Value, QByteArray("3000"));
    QCOMPARE(grid.tag(0, 1), 7);
    QCOMPARE(grid.text(1, 1), QByteArray("90"));
    QCOMPARE(grid.tag(0, 2), 20);
    QCOMPARE(grid.text(1, 2), QByteArray("3000"));
    QCOMPARE(f.frame.windows[0]->value, QByteArray("90"));

    // With the table emptied nothing is found any more.
    f.core.ResetPids();
    QCOMPARE(f.send(hostlink::ptData, "%ECT%,1;"), 1);
    QCOMPARE(grid.text(1, 1), QByteArray());
}

void tst_PidGridCore::dataBeforeInit()
{
    Fixture f;
    // DATA before any INIT is answered 0: it is logged, but no status line appears and no table is
    // built.
    QCOMPARE(f.send(hostlink::ptData, "%RPM%,1;"), 0);
    QCOMPARE(f.log, QByteArrayList({"%RPM%,1;", "--"}));
    QCOMPARE(f.core.pidCount(), 0);
    QVERIFY(f.statuses.isEmpty());
}

// The (column, row) cells of the core's cellsChanged signals, row 1 being the first below the
// header; a cell named twice appears twice.
static QList<QPoint> signalledCells(const QSignalSpy &changed)
{
    // The cells are listed column by column, then row by row, so a full packet of values comes out
    // as columns 1, 3 and 5 in order.
    QList<QPoint> cells;
    for (const QList<QVariant> &arguments : changed) {
        const auto set = arguments.at(0).value<CellSet>();
        for (int col = 0; col < PidTable::ColCount; ++col)
            for (int row = 1; row < PidTable::RowCount; ++row)
                if (set.test(PidTable::cellBit(col, row)))
                    cells.append(QPoint(col, row));
    }
    return cells;
}

void tst_PidGridCore::dataSignalsChangedCellsOnly()
{
    Fixture f;
    f.init(numberedInit(60));
    QSignalSpy changed(&f.core, &PidGridCore::cellsChanged);

    // The first full packet changes all 60 value cells and reports them in a single signal.
    QCOMPARE(f.send(hostlink::ptData, numberedData(60)), 1);
    QList<QPoint> values;
    for (int col : {1, 3, 5})
        for (int row = 1; row < PidTable::RowCount; ++row)
            values.append(QPoint(col, row));
    QCOMPARE(signalledCells(changed), values);
    // One signal for the packet.
    QCOMPARE(changed.size(), 1);
    // PID 60's value cell is column 5, row 20, by the placement rule.
    QCOMPARE(f.core.pids().text(5, 20), QByteArray("600"));

    changed.clear();
    // Resending the same values changes no cell, so no signal is emitted.
    QCOMPARE(f.send(hostlink::ptData, numberedData(60)), 1);
    QVERIFY(changed.isEmpty());

    // Only the cell at column 3, row 3 changes, to 7; by the placement rule that is the value cell
    // of PID 23.
    QCOMPARE(f.send(hostlink::ptData, numberedData(60, 23, 7)), 1);
    QCOMPARE(signalledCells(changed), QList<QPoint>({QPoint(3, 3)}));
    QCOMPARE(f.core.pids().text(3, 3), QByteArray("7"));
}

void tst_PidGridCore::packetErrorsEndProgram_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");

    const quint32 init = hostlink::ptInit;
    const quint32 data = hostlink::ptData;
    // Errors in the count end the program with the status "INIT Packet ERROR 1"; errors in a PID's
    // fields come after "INIT Packet Recv" and show "INIT Packet ERROR 3".
    QTest::newRow("INIT without ';'") << init << QByteArray("3") << "INIT Packet ERROR 1"
                                      << "INIT Packet Failed! No COUNT";
    QTest::newRow("INIT count not a number")
        << init << QByteArray("x;%A%;A;1;") << "INIT Packet ERROR 1"
        << "INIT Packet Failed! No COUNT";
    QTest::newRow("INIT count -666") << init << QByteArray("-666;") << "INIT Packet ERROR 1"
                                     << "INIT Packet Failed! No COUNT";
    QTest::newRow("INIT missing field")
        << init << QByteArray("2;%A%;A;1;%B%;B;") << "INIT Packet Recv"
        << "INIT Packet ERROR 3";
    QTest::newRow("INIT Id not a number")
        << init << QByteArray("1;%A%;A;seven;") << "INIT Packet Recv"
        << "INIT Packet ERROR 3";
    QTest::newRow("empty DATA") << data << QByteArray("") << "Watching for PID Data"
                                << "PID Packet ERROR";
    QTest::newRow("blank DATA") << data << QByteArray(" \t ") << "Watching for PID Data"
                                << "PID Packet ERROR";
}

void tst_PidGridCore::packetErrorsEndProgram()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, text);
    QFETCH(QString, status);
    QFETCH(QString, message);

    Fixture f;
    // An INIT comes first because DATA without one is only answered 0 (see dataBeforeInit) and
    // never reaches the error.
    if (type == hostlink::ptData)
        f.init(FourPids);
    // The fixture throws ProgramEnded where the program would end, so reaching the next line means
    // no error was raised.
    try {
        f.send(type, text);
        QFAIL("the program went on");
    } catch (const ProgramEnded &ended) {
        QCOMPARE(ended.status, ExitPacketError);
    }
    QCOMPARE(f.statuses.last(), status);
    QCOMPARE(f.dialogs.messages, QStringList{message});
}

void tst_PidGridCore::otherPacketsAnswerZero_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("SAVE") << quint32(hostlink::ptSave) << QStringList{"saved"};
    QTest::newRow("PARAMETER") << quint32(hostlink::ptParameter) << QStringList();
    QTest::newRow("type 2") << quint32(2) << QStringList();
    QTest::newRow("type 4294967295") << quint32(4294967295u) << QStringList();
}

void tst_PidGridCore::otherPacketsAnswerZero()
{
    QFETCH(quint32, type);
    QFETCH(QStringList, messages);
    Fixture f;
    f.init(FourPids);
    const qsizetype logged = f.log.size();
    // The text is logged with its blanks trimmed, the answer is 0, and the PID table is untouched;
    // only SAVE shows a box.
    QCOMPARE(f.send(type, " 42 "), 0);
    QCOMPARE(f.dialogs.messages, messages);
    QCOMPARE(f.log.mid(logged), QByteArrayList({"42", "--"}));
    QCOMPARE(f.core.pidCount(), 4);
}

void tst_PidGridCore::resetPids()
{
    Fixture f;
    f.init(numberedInit(45));
    f.send(hostlink::ptData, "%P1%,5;");
    f.core.ResetPids();

    for (int col = 0; col < PidTable::ColCount; ++col) {
        // ResetPids keeps the header row, with "Description" over even columns and "Value" over
        // odd ones, and empties every other cell and tag.
        QCOMPARE(f.core.pids().text(col, 0), QByteArray(col % 2 ? "Value" : "Description"));
        for (int row = 1; row < PidTable::RowCount; ++row) {
            QVERIFY(f.core.pids().text(col, row).isEmpty());
            QCOMPARE(f.core.pids().tag(col, row), 0);
        }
    }
    // It destroys every window, 45 here.
    QCOMPARE(f.frame.destroyedWindows, 45);
    QVERIFY(!f.core.pids().holds(1));
}

void tst_PidGridCore::watchdog()
{
    Fixture f;
    QSignalSpy expired(&f.core, &PidGridCore::watchdogExpired);
    for (int tick = 1; tick <= 16; ++tick)
        f.core.Timer1Timer();
    // Sixteen silent ticks have passed; neither DATA before INIT nor INIT itself resets the count,
    // so the 17th tick ends the program.
    f.send(hostlink::ptData, "%RPM%,1;"); // before INIT: ignored, no reset
    f.init(FourPids);                     // INIT does not reset either
    QVERIFY(expired.isEmpty());
    f.core.Timer1Timer();
    QCOMPARE(expired.size(), 1);

    Fixture g;
    QSignalSpy gExpired(&g.core, &PidGridCore::watchdogExpired);
    g.init(FourPids);
    for (int tick = 1; tick <= 16; ++tick)
        g.core.Timer1Timer();
    // A complete DATA packet resets the count, so the program expires only on the 17th tick after
    // it.
    QCOMPARE(g.send(hostlink::ptData, "%RPM%,1;"), 1);
    for (int tick = 1; tick <= 16; ++tick)
        g.core.Timer1Timer();
    QVERIFY2(gExpired.isEmpty(), "the watchdog ended the program before the 17th tick");
    g.core.Timer1Timer();
    QCOMPARE(gExpired.size(), 1);
}

// A packet's message box holds the host's reply; the ticks while it is open are no silence of
// the host. Those before and after it still count. The box of a packet error is followed by the
// program's end anyway: the watchdog may end it while the box waits for someone to dismiss it.
void tst_PidGridCore::watchdogDuringBoxes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("held");

    QTest::newRow("saved") << quint32(hostlink::ptSave) << QByteArray() << "saved" << true;
    QTest::newRow("No room Left") << quint32(hostlink::ptInit) << numberedInit(61) << "No room Left"
                                  << true;
    QTest::newRow("no count") << quint32(hostlink::ptInit) << QByteArray("x;")
                              << "INIT Packet Failed! No COUNT" << false;
    QTest::newRow("INIT error 3") << quint32(hostlink::ptInit) << QByteArray("1;%A%;A;seven;")
                                  << "INIT Packet ERROR 3" << false;
    QTest::newRow("PID Packet ERROR")
        << quint32(hostlink::ptData) << QByteArray() << "PID Packet ERROR" << false;
}

void tst_PidGridCore::watchdogDuringBoxes()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, text);
    QFETCH(QString, box);
    QFETCH(bool, held);

    Fixture f;
    QSignalSpy expired(&f.core, &PidGridCore::watchdogExpired);
    f.init(FourPids);
    for (int tick = 1; tick <= 10; ++tick)
        f.core.Timer1Timer();
    int expiredInBox = 0;
    // The callback runs 30 ticks while the box is open and records how many expiries happened by
    // then.
    f.dialogs.duringDialog = [&](const QString &) {
        for (int tick = 1; tick <= 30; ++tick)
            f.core.Timer1Timer();
        expiredInBox = int(expired.size());
    };
    try {
        // Boxes whose packet the program survives must return normally; error boxes must throw.
        f.send(type, text);
        QVERIFY(held);
    } catch (const ProgramEnded &ended) {
        QCOMPARE(ended.status, ExitPacketError);
        QVERIFY(!held);
    }
    QCOMPARE(f.dialogs.messages, QStringList{box});
    if (!held) {
        QVERIFY2(expiredInBox > 0, "the box held the watchdog of a program bound to end");
        return;
    }
    QCOMPARE(expiredInBox, 0);

    f.dialogs.duringDialog = {};
    // The 10 ticks before the box still count, so ticks 11 to 16 stay silent without expiry and
    // the 17th ends the program.
    for (int tick = 11; tick <= 16; ++tick)
        f.core.Timer1Timer();
    QVERIFY(expired.isEmpty());
    f.core.Timer1Timer();
    QCOMPARE(expired.size(), 1);
}

void tst_PidGridCore::cascade_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QList<QPoint>>("places");

    // Windows stack downward by their height while they fit the screen: 4 × 190 = 760 fits in 768,
    // so the fifth starts a new column at x = 174.
    QTest::newRow("eight windows 190 high on a screen 768 high")
        << QSize(1024, 768) << QSize(174, 190)
        << QList<QPoint>{{0, 0},   {0, 190},   {0, 380},   {0, 570},
                         {174, 0}, {174, 190}, {174, 380}, {174, 570}};
    // On a 400 × 400 screen two windows fit in a column, and a column that would pass the right
    // edge goes back to x = 0; the listed places are the expected ones in order.
    QTest::newRow("a column past the right edge wraps to the left")
        << QSize(400, 400) << QSize(174, 190)
        << QList<QPoint>{{0, 0}, {0, 190}, {174, 0}, {174, 190}, {0, 0}, {0, 0}, {0, 190}};
}

void tst_PidGridCore::cascade()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QList<QPoint>, places);

    Fixture f;
    f.frame.screen = screen;
    f.frame.windowSize = window;
    f.init(numberedInit(int(places.size())));
    for (qsizetype i = 0; i < places.size(); ++i)
        QCOMPARE(f.frame.windows[i]->rect.topLeft(), places[i]);
}

void tst_PidGridCore::privateMessages()
{
    Fixture f;
    f.init(FourPids);
    // All windows are shown first, so each later change is visible against that state.
    for (FakeWindow *window : std::as_const(f.frame.windows))
        window->shown = true;

    QCOMPARE(f.core.SendMessage(hostlink::WM_CHECKINGON), 0);
    for (FakeWindow *window : std::as_const(f.frame.windows))
        QVERIFY(window->checkEnabled);
    QCOMPARE(f.core.SendMessage(hostlink::WM_CHECKINGOFF), 0);
    for (FakeWindow *window : std::as_const(f.frame.windows))
        QVERIFY(!window->checkEnabled);
    // An unknown message is answered 0 and leaves the windows as they are.
    QCOMPARE(f.core.SendMessage(9999), 0);
    QVERIFY(f.frame.windows[0]->shown);
    QCOMPARE(f.core.SendMessage(hostlink::WM_HIDEALLPIDS), 0);
    for (FakeWindow *window : std::as_const(f.frame.windows))
        QVERIFY(!window->shown);
}

void tst_PidGridCore::showAndToggleWindows()
{
    Fixture f;
    f.init(FourPids);
    f.core.ShowAllPidWindows(true);
    for (FakeWindow *window : std::as_const(f.frame.windows))
        QVERIFY(window->shown);

    // TogglePidWindow picks the window by PID Id: Id 12 belongs to the second PID and toggles only
    // window 1.
    f.core.TogglePidWindow(12);
    QVERIFY(!f.frame.windows[1]->shown);
    QVERIFY(f.frame.windows[0]->shown);
    f.core.TogglePidWindow(12);
    QVERIFY(f.frame.windows[1]->shown);
    // Ids 0 and 999 match no PID here, so no window changes.
    f.core.TogglePidWindow(0);
    f.core.TogglePidWindow(999);
    for (FakeWindow *window : std::as_const(f.frame.windows))
        QVERIFY(window->shown);
}

QTEST_MAIN(tst_PidGridCore)
#include "tst_pidgridcore.moc"
