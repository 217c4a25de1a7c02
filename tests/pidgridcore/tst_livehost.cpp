/*
 * Tests how the core handles status messages from the host. A readable status counts as a sign of
 * life for the watchdog, sets the status line, ends the wait started by waitForHost, and decides
 * which value cells are greyed as stale. Each test builds a CoreFixture and usually sends the
 * FourLetters INIT first. It then drives the core through hostMessage, send and Timer1Timer ticks.
 * The results are read from spies on watchdogExpired and cellsChanged, the fixture's recorded
 * statuses, and the fake frame's windows.
 */
#include "corefakes.h"
#include "hoststatus.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pidgrid;

namespace {

// Alpha (0,1), Bravo (0,2), Charlie (0,3), Delta (0,4).
const QByteArray FourLetters =
    R"(4;%A%;"Alpha";11;%B%;"Bravo";12;%C%;"Charlie";13;%D%;"Delta";14;)";

// Sends the payload as a WM_HOSTSTATUS message and returns the core's answer; the tests below
// expect 1 for a payload the core can read and 0 for one it cannot.
qint32 status(CoreFixture &f, const QByteArray &payload)
{
    return f.core.hostMessage(hostlink::WM_HOSTSTATUS, payload);
}

// Ticks until the watchdog ends the program, at most limit.
int ticksToExpiry(CoreFixture &f, int limit = 100)
{
    // The spy is made inside the helper, so it counts only expiries from this call on; an expiry
    // emitted before the call does not end the loop on its first tick.
    QSignalSpy expired(&f.core, &PidGridCore::watchdogExpired);
    for (int tick = 1; tick <= limit; ++tick) {
        f.core.Timer1Timer();
        if (!expired.isEmpty())
            return tick;
    }
    // 0 means the watchdog did not fire within limit ticks, which is what waitForHost expects
    // while no host has spoken.
    return 0;
}

// The letters of the PIDs whose windows are stale, checked against their value cells.
QString staleLetters(CoreFixture &f)
{
    QString letters;
    // Rows 1 to 4 hold the four PIDs of FourLetters in order, so row r goes with window r-1 and
    // letter 'A'+r-1; for example, stale rows 2 and 4 give "BD".
    for (int row = 1; row <= 4; ++row) {
        const bool window = f.frame.windows[row - 1]->stale;
        // Column 1 is the value column; checking window and cell against each other first turns
        // any disagreement into a readable failure instead of a wrong letter string.
        if (f.core.valueStale(1, row) != window)
            return QStringLiteral("window and cell differ in row %1").arg(row);
        if (window)
            letters += QChar('A' + row - 1);
    }
    return letters;
}

} // namespace

class tst_LiveHost : public QObject
{
    Q_OBJECT
private slots:
    void statusIsASignOfLife_data();
    void statusIsASignOfLife();
    void statusLine();
    void waitForHost_data();
    void waitForHost();
    void staleValues_data();
    void staleValues();
    void staleChangeRepaintsValueCells();
};

void tst_LiveHost::statusIsASignOfLife_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint32>("answer");

    // Both "live" and "stopped" payloads are readable and answered 1; the last row has no ';'
    // fields at all and is answered 0.
    QTest::newRow("live") << QByteArray("live;0;reading 4 PIDs") << 1;
    QTest::newRow("stopped") << QByteArray("stopped;0;adapter lost, retrying") << 1;
    QTest::newRow("unreadable") << QByteArray("lost adapter") << 0;
}

// A host that has no data keeps the program with its status; once it stops sending, the
// watchdog ends the program 17 ticks after its last status, as after its last DATA packet.
void tst_LiveHost::statusIsASignOfLife()
{
    QFETCH(QByteArray, payload);
    QFETCH(qint32, answer);
    CoreFixture f;
    f.init(FourLetters);
    QSignalSpy expired(&f.core, &PidGridCore::watchdogExpired);
    // Ten rounds of ten ticks make 100 ticks, far past the 17 that end a silent program, so only
    // the status messages can keep it alive.
    for (int round = 0; round < 10; ++round) {
        for (int tick = 0; tick < 10; ++tick)
            f.core.Timer1Timer();
        QCOMPARE(status(f, payload), answer);
        if (answer == 0)
            break;
    }
    // An unreadable payload breaks out after the first round, with 10 ticks already counted and
    // nothing reset, so the watchdog fires 7 ticks later (10 + 7 = 17).
    if (answer == 0) {
        QCOMPARE(expired.size(), 0);
        QCOMPARE(ticksToExpiry(f), 7);
        return;
    }
    QCOMPARE(expired.size(), 0);
    // After the last readable status the count starts over, so a full 17 ticks pass before expiry.
    QCOMPARE(ticksToExpiry(f), 17);
}

void tst_LiveHost::statusLine()
{
    CoreFixture f;
    status(f, "stopped;0;ignition off?");
    QCOMPARE(f.statuses.size(), 1);
    // The status line is the payload's third field followed by a time in parentheses; the pattern
    // escapes '?' and the parentheses, and the message shows the actual line on failure.
    QVERIFY2(QRegularExpression("^ignition off\\? \\(\\d\\d:\\d\\d:\\d\\d\\)$")
                 .match(f.statuses.last())
                 .hasMatch(),
             qPrintable(f.statuses.last()));
    // A payload without fields adds no status line, so the count stays at 1.
    status(f, "broken");
    QCOMPARE(f.statuses.size(), 1);
}

void tst_LiveHost::waitForHost_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quint32>("packetType");

    // message 0: the first request is a packet of that type.
    QTest::newRow("INIT") << 0u << quint32(hostlink::ptInit);
    // Rows with message 0 send a packet of packetType; the other rows send that message instead
    // and leave packetType unused.
    QTest::newRow("PARAMETER") << 0u << quint32(hostlink::ptParameter);
    QTest::newRow("private message") << hostlink::WM_CHECKINGON << 0u;
    QTest::newRow("status") << hostlink::WM_HOSTSTATUS << 0u;
}

// Started from a menu, the program waits for a host as long as it takes; from the host's
// first request on, the watchdog counts as without the option.
void tst_LiveHost::waitForHost()
{
    QFETCH(quint32, message);
    QFETCH(quint32, packetType);
    CoreFixture f;
    f.core.waitForHost();
    QCOMPARE(f.statuses, QStringList{"waiting for a host"});
    // After waitForHost, even 200 ticks without any host traffic do not end the program.
    QCOMPARE(ticksToExpiry(f, 200), 0);

    // Only the status message needs a readable payload; INIT gets the four-PID text and PARAMETER
    // gets "1".
    if (message != 0)
        f.core.hostMessage(message, message == hostlink::WM_HOSTSTATUS ? "live;0;hello" : "");
    else
        f.send(packetType, packetType == hostlink::ptInit ? FourLetters : QByteArray("1"));
    // Whichever first request arrives, the watchdog then counts normally and fires on the 17th
    // silent tick.
    QCOMPARE(ticksToExpiry(f), 17);
}

void tst_LiveHost::staleValues_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("stale");

    // Steps are a word and its argument: "data" sends a DATA packet, "status" a status payload,
    // "tick n" runs n timer ticks, "user n" sets the user's stale time and "init" resends
    // FourLetters.
    const QString all = QStringLiteral("%A%,1;%B%,2;%C%,3;%D%,4;");
    QTest::newRow("no status: never grey")
        << QStringList{"data %A%,1;", "user 1", "tick 20"} << QString();
    QTest::newRow("status: missing values grey")
        << QStringList{"status live;0;x", "data %A%,1;%C%,3;"} << "BD";
    QTest::newRow("host stopped: all grey")
        << QStringList{"data " + all, "status stopped;0;x"} << "ABCD";
    QTest::newRow("renewed after the stop")
        << QStringList{"data " + all, "status stopped;0;x", "data %B%,5;"} << "ACD";
    QTest::newRow("live again without data: still grey")
        << QStringList{"data " + all, "status stopped;0;x", "status live;0;x"} << "ABCD";
    // With the host's stale time 2, one tick after the data is not enough to grey anything.
    QTest::newRow("host's stale time, not yet")
        << QStringList{"status live;2;x", "data " + all, "tick 1"} << "";
    // The second tick makes B, C and D two ticks old, while A, renewed between the ticks, is only
    // one tick old.
    QTest::newRow("host's stale time, reached")
        << QStringList{"status live;2;x", "data " + all, "tick 1", "data %A%,9;", "tick 1"}
        << "BCD";
    // With a user stale time of 1 against the host's 30, a single tick greys all four.
    QTest::newRow("user's stale time wins")
        << QStringList{"user 1", "status live;30;x", "data " + all, "tick 1"} << "ABCD";
    QTest::newRow("a packet cut short renews nothing")
        << QStringList{"status live;0;x", "data %A%,1;x;"} << "ABCD";
    QTest::newRow("INIT starts over")
        << QStringList{"status live;0;x", "data " + all, "init"} << "ABCD";
}

void tst_LiveHost::staleValues()
{
    QFETCH(QStringList, steps);
    CoreFixture f;
    f.init(FourLetters);
    for (const QString &step : std::as_const(steps)) {
        // A step without a blank, such as "init", gets an empty rest.
        const qsizetype blank = step.indexOf(' ');
        const QString word = step.left(blank);
        const QByteArray rest = blank < 0 ? QByteArray() : step.mid(blank + 1).toLatin1();
        if (word == "data")
            f.send(hostlink::ptData, rest);
        else if (word == "status")
            QCOMPARE(status(f, rest), 1);
        else if (word == "tick")
            for (int tick = rest.toInt(); tick > 0; --tick)
                f.core.Timer1Timer();
        else if (word == "user")
            f.core.setStaleAfter(rest.toInt());
        else if (word == "init")
            f.init(FourLetters);
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QTEST(staleLetters(f), "stale");
}

void tst_LiveHost::staleChangeRepaintsValueCells()
{
    CoreFixture f;
    f.init(FourLetters);
    f.send(hostlink::ptData, "%A%,1;%B%,2;%C%,3;%D%,4;");
    QSignalSpy changed(&f.core, &PidGridCore::cellsChanged);
    // Greying all four values changes exactly their value cells, column 1 rows 1 to 4, reported in
    // one cellsChanged signal.
    status(f, "stopped;0;x");
    QCOMPARE(changed.size(), 1);
    CellSet expected;
    for (int row = 1; row <= 4; ++row)
        expected.set(PidTable::cellBit(1, row));
    QCOMPARE(changed[0][0].value<CellSet>(), expected);
    // Nothing changes, nothing is repainted.
    status(f, "stopped;0;y");
    QCOMPARE(changed.size(), 1);
}

QTEST_GUILESS_MAIN(tst_LiveHost)
#include "tst_livehost.moc"
