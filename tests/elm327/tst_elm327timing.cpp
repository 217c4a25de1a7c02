/*
 * Drives an Adapter directly on a clock the test sets, checking when output falls due rather than
 * what it says. receive hands the adapter bytes at a time in milliseconds, and optionally at the
 * client's line speed. takeOutput returns whatever is due by a given time, read at a given speed.
 * nextOutputAt and baudAt expose the pending time and the speed in effect. Every test feeds times
 * in increasing order, and setup steps are drained with a late time so that only the checked
 * request is pending.
 */
#include "adapter.h"
#include "options.h"
#include "testoptions.h"

#include <QTest>

#include <optional>

using namespace elm327;

// Registered so BaudSwitch can be a column of test data and fetched with QFETCH.
Q_DECLARE_METATYPE(elm327::BaudSwitch)

// When the adapter's answers fall due: the request's delay, the protocol search, the timer
// after the last answer, a request stopped by a character, the serial line's time and speed,
// and the handshake of a new speed.
class tst_Elm327Timing : public QObject
{
    Q_OBJECT
private slots:
    void answersWaitForTheDelay();
    void timerRunsOutAfterTheLastAnswer_data();
    void timerRunsOutAfterTheLastAnswer();
    void characterDuringRequestStopsIt();
    void lineTakesItsTime_data();
    void lineTakesItsTime();
    void otherSpeedIsNoise();
    void speedHandshake_data();
    void speedHandshake();
    void resetAndSpeed_data();
    void resetAndSpeed();
};

void tst_Elm327Timing::answersWaitForTheDelay()
{
    QString error;
    const auto options = optionsFor({"--delay", "100"}, &error);
    QVERIFY2(options, qPrintable(error));
    // The second argument is the time the adapter starts at.
    Adapter adapter(*options, 1000);
    QCOMPARE(adapter.delayMs(), 100);

    adapter.receive("ATE0\r", 1000);
    QCOMPARE(adapter.takeOutput(1000), QByteArray("ATE0\rOK\r\r>"));

    // The first request searches first: three delays on CAN, then the answer's own.
    adapter.receive("0100\r", 2000);
    QCOMPARE(adapter.takeOutput(2000), QByteArray("SEARCHING...\r"));
    // Worked through: the request at 2000, three delays of 100 for the search and the answer's own
    // 100 give 2400.
    QCOMPARE(adapter.nextOutputAt(), std::optional<qint64>(2400));
    QCOMPARE(adapter.takeOutput(2399), QByteArray());
    QVERIFY(adapter.takeOutput(2400).startsWith("41 00 "));

    // The protocol is known now, so only the answer's own delay applies: 3000 + 100.
    adapter.receive("010C\r", 3000);
    QCOMPARE(adapter.takeOutput(3099), QByteArray());
    QVERIFY(adapter.takeOutput(3100).startsWith("41 0C "));

    // A negative delay is refused, and the message names the option.
    const auto slow = optionsFor({"--car", "kwp", "--delay", "-1"}, &error);
    QVERIFY(!slow);
    QVERIFY(error.contains("--delay"));
    const auto kLine = parseCommandLine({"elm327-emu", "--pty", "/tmp/x", "--car", "kwp"}, &error);
    QVERIFY(kLine);
    // Without --delay, the kwp car brings a delay of 120 ms.
    QCOMPARE(Adapter(kLine->adapter, 0).delayMs(), 120);
}

void tst_Elm327Timing::timerRunsOutAfterTheLastAnswer_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("request");
    // The times of the answer and of the prompt, both in ms after the request.
    QTest::addColumn<qint64>("answerAt"); // ms after the request
    QTest::addColumn<qint64>("promptAt");
    QTest::addColumn<QByteArray>("answer");

    // The answer comes after the 50 ms delay, and the prompt comes after the 200 ms timer has then
    // run out: 50 + 200 = 250.
    QTest::newRow("the power-up timer, 200 ms")
        << QByteArrayList{} << QByteArray("010C") << qint64(50) << qint64(250)
        << QByteArray("41 0C 1A F8 \r");
    // The trailing 1 asks for one answer, so the prompt follows it at once.
    QTest::newRow("the count came: no wait")
        << QByteArrayList{} << QByteArray("010C1") << qint64(50) << qint64(50)
        << QByteArray("41 0C 1A F8 \r");
    // 0x19 is 25, and the row's 100 ms gives 50 + 100 = 150 for the prompt.
    QTest::newRow("ATST 19: 100 ms") << QByteArrayList{"ATST19"} << QByteArray("010C") << qint64(50)
                                     << qint64(150) << QByteArray("41 0C 1A F8 \r");
    // No value is set for 0112, so only the timer ends the request and NO DATA comes with the
    // prompt.
    QTest::newRow("nobody answers: the timer once")
        << QByteArrayList{} << QByteArray("0112") << qint64(200) << qint64(200)
        << QByteArray("NO DATA\r");
    // 0x0A is 10, so the timer of 40 ms runs out before the 50 ms answer would come.
    QTest::newRow("a timer shorter than the answer hears none")
        << QByteArrayList{"ATST0A"} << QByteArray("010C1") << qint64(40) << qint64(40)
        << QByteArray("NO DATA\r");
}

void tst_Elm327Timing::timerRunsOutAfterTheLastAnswer()
{
    QFETCH(QByteArrayList, setup);
    QFETCH(QByteArray, request);
    QFETCH(qint64, answerAt);
    QFETCH(qint64, promptAt);
    QFETCH(QByteArray, answer);

    QString error;
    const auto options =
        optionsFor({"--delay", "50", "--answer-wait", "--value", "0C=1AF8"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    // ATSP6 fixes the protocol, and 0100 does the search during setup, so the request at 20000 is
    // timed without one.
    for (const QByteArray &step : QByteArrayList{"ATE0", "ATSP6", "0100"} + setup) {
        adapter.receive(step + '\r', 0);
        adapter.takeOutput(10000);
    }
    adapter.receive(request + '\r', 20000);
    QCOMPARE(adapter.takeOutput(20000 + answerAt - 1), QByteArray());
    // When the prompt falls due at the answer's time, both come in one read.
    QCOMPARE(adapter.takeOutput(20000 + answerAt), promptAt == answerAt ? answer + "\r>" : answer);
    if (promptAt > answerAt) {
        QCOMPARE(adapter.takeOutput(20000 + promptAt - 1), QByteArray());
        QCOMPARE(adapter.takeOutput(20000 + promptAt), QByteArray("\r>"));
    }
    // Once the prompt is out, nothing is left pending.
    QVERIFY(!adapter.nextOutputAt());
}

void tst_Elm327Timing::characterDuringRequestStopsIt()
{
    QString error;
    const auto options = optionsFor({"--delay", "100"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    // Two commands arrive in one chunk. Both are answered by 500, and the prompt is last.
    adapter.receive("ATE0\r0100\r", 0);
    QVERIFY(adapter.takeOutput(500).endsWith(">"));
    adapter.receive("010C\r", 1000);
    // A line feed at 1010 does not stop the pending request; nothing comes out by 1050.
    adapter.receive("\n", 1010);
    QCOMPARE(adapter.takeOutput(1050), QByteArray());
    // Any other character stops the request at once: STOPPED comes out at the same time, and the
    // answer never comes.
    adapter.receive("0", 1050);
    QCOMPARE(adapter.takeOutput(1050), QByteArray("STOPPED\r\r>"));
    QCOMPARE(adapter.nextOutputAt(), std::nullopt);
    QCOMPARE(adapter.takeOutput(5000), QByteArray());
}

void tst_Elm327Timing::lineTakesItsTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

// "ATI\r" in, its echo and "ELM327 v1.5\r\r>" out: 22 bytes of ten bits each at the line's speed.
void tst_Elm327Timing::lineTakesItsTime()
{
    QFETCH(int, baud);
    QString error;
    const auto options = optionsFor({"--baud", QString::number(baud)}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    // The third argument is the speed the client sends its bytes at.
    adapter.receive("ATI\r", 1000, baud);
    // Rounded to whole milliseconds on each way.
    const qint64 through = 1000 + 22 * 10 * 1000 / baud;
    QVERIFY(!adapter.takeOutput(through - 1, baud).contains('>'));
    // Two ms of slack cover the rounding on the way in and on the way out.
    QVERIFY(adapter.takeOutput(through + 2, baud).endsWith("ELM327 v1.5\r\r>"));
}

void tst_Elm327Timing::otherSpeedIsNoise()
{
    QString error;
    const auto options = optionsFor({"--baud", "9600"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    // Sent at 38400, the command never ends: no return comes through.
    adapter.receive("ATI\r", 1000, 38400);
    QCOMPARE(adapter.nextOutputAt(), std::nullopt);
    // Read at 38400, the answer is as many bytes of noise, with no prompt in them.
    adapter.receive("\rATI\r", 2000, 9600);
    // The adapter sends at 9600 but the client reads at 38400.
    const QByteArray noise = adapter.takeOutput(3000, 38400);
    QVERIFY(!noise.isEmpty());
    QVERIFY(!noise.contains("ELM") && !noise.contains('>') && !noise.contains('\r'));
    // With client and adapter at the same speed, the command goes through.
    adapter.receive("ATI\r", 4000, 9600);
    QVERIFY(adapter.takeOutput(5000, 9600).contains("ELM327 v1.5\r\r>"));
}

void tst_Elm327Timing::speedHandshake_data()
{
    QTest::addColumn<BaudSwitch>("baudSwitch");
    QTest::addColumn<QByteArray>("setup");
    // returnAt is also the time of the identity check, and 100 is used when there is no return.
    QTest::addColumn<int>("returnAt");   // ms after ATBRD; 0 for none
    QTest::addColumn<int>("returnBaud"); // the speed the client sends its return at
    QTest::addColumn<QByteArray>("firstAnswer");
    QTest::addColumn<QByteArray>("identity"); // as read at the new speed
    QTest::addColumn<int>("speed");           // after the handshake

    // Integer division: 4000000 / 35 gives 114285, which the client approximates with 115200.
    const int brd23 = 4000000 / 0x23;
    QTest::newRow("taken") << BaudSwitch::Works << QByteArray() << 100 << 115200
                           << QByteArray("OK\r") << QByteArray("ELM327 v1.5\r") << brd23;
    // Without a return, the adapter drops back to the old speed and confirms nothing.
    QTest::newRow("no return: back") << BaudSwitch::Works << QByteArray() << 0 << 115200
                                     << QByteArray("OK\r") << QByteArray("ELM327 v1.5\r") << 38400;
    // A return sent at 38400 is read as noise at the new speed, so it does not count.
    QTest::newRow("the return at the old speed: back")
        << BaudSwitch::Works << QByteArray() << 100 << 38400 << QByteArray("OK\r")
        << QByteArray("ELM327 v1.5\r") << 38400;
    QTest::newRow("the return too late: back")
        << BaudSwitch::Works << QByteArray() << 250 << 115200 << QByteArray("OK\r")
        << QByteArray("ELM327 v1.5\r") << 38400;
    QTest::newRow("ATBRT lengthens the wait")
        << BaudSwitch::Works << QByteArray("ATBRT3C") << 450 << 115200 << QByteArray("OK\r")
        << QByteArray("ELM327 v1.5\r") << brd23;
    // A refused switch answers "?" with a prompt at the old speed and sends no identity.
    QTest::newRow("refused") << BaudSwitch::Refused << QByteArray() << 100 << 115200
                             << QByteArray("?\r\r>") << QByteArray() << 38400;
    // OK is sent, but nothing readable comes at the new speed, and the adapter ends at 38400.
    QTest::newRow("broken at the new speed") << BaudSwitch::Breaks << QByteArray() << 100 << 115200
                                             << QByteArray("OK\r") << QByteArray() << 38400;
}

void tst_Elm327Timing::speedHandshake()
{
    QFETCH(BaudSwitch, baudSwitch);
    QFETCH(QByteArray, setup);
    QFETCH(int, returnAt);
    QFETCH(int, returnBaud);
    QFETCH(QByteArray, firstAnswer);
    QFETCH(QByteArray, identity);
    QFETCH(int, speed);

    QString error;
    auto options = optionsFor({"--baud", "38400"}, &error);
    QVERIFY2(options, qPrintable(error));
    // Overrides the mode the parsed options gave, so one option set serves every row.
    options->baudSwitch = baudSwitch;
    Adapter adapter(*options, 0);
    // With empty setup, the second step is a lone return.
    for (const QByteArray &step : QByteArrayList{"ATE0", setup}) {
        adapter.receive(step + '\r', 0, 38400);
        adapter.takeOutput(100, 38400);
    }
    constexpr qint64 at = 1000;
    adapter.receive("ATBRD23\r", at, 38400);
    QCOMPARE(adapter.takeOutput(at + 10, 38400), firstAnswer);
    // The identity comes at the new speed once the adapter's wait (75 ms, or ATBRT's) is over.
    QCOMPARE(adapter.takeOutput(at + (returnAt > 0 ? returnAt : 100) - 1, 115200), identity);
    if (returnAt > 0)
        adapter.receive("\r", at + returnAt, returnBaud);
    // Only a speed that was kept is confirmed, with OK and the prompt at the new speed.
    const QByteArray confirmed = speed == 38400 ? QByteArray() : QByteArray("OK\r\r>");
    QCOMPARE(adapter.takeOutput(at + 2000, speed == 38400 ? 38400 : 115200), confirmed);
    // baudAt reports the speed in effect at the given time.
    QCOMPARE(adapter.baudAt(at + 2000), speed);
    // Whatever happened, the adapter answers at the speed it ended at, once a return has ended
    // the noise it may have taken for the start of a command.
    const int client = speed == 38400 ? 38400 : 115200;
    adapter.receive("\r", at + 3000, client);
    adapter.takeOutput(at + 3500, client);
    adapter.receive("ATI\r", at + 4000, client);
    QCOMPARE(adapter.takeOutput(at + 5000, client), QByteArray("ELM327 v1.5\r\r>"));
}

void tst_Elm327Timing::resetAndSpeed_data()
{
    QTest::addColumn<QByteArray>("reset");
    QTest::addColumn<int>("speed");
    QTest::newRow("ATZ: the power-up speed") << QByteArray("ATZ") << 38400;
    // Integer division gives 114285, the ATBRD23 speed.
    QTest::newRow("ATWS keeps the raised one") << QByteArray("ATWS") << 4000000 / 0x23;
}

void tst_Elm327Timing::resetAndSpeed()
{
    QFETCH(QByteArray, reset);
    QFETCH(int, speed);
    QString error;
    const auto options = optionsFor({"--baud", "38400"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    adapter.receive("ATE0\r", 0, 38400);
    adapter.takeOutput(10, 38400);
    adapter.receive("ATBRD23\r", 10, 38400);
    // The identity is read at the client's new speed.
    QVERIFY(adapter.takeOutput(100, 115200).endsWith("ELM327 v1.5\r"));
    // The return within the wait makes the adapter keep the raised speed.
    adapter.receive("\r", 100, 115200);
    QCOMPARE(adapter.takeOutput(200, 115200), QByteArray("OK\r\r>"));
    // The reset arrives at the raised speed, and the row decides which speed it leaves.
    adapter.receive(reset + '\r', 1000, 115200);
    QCOMPARE(adapter.baudAt(1000), speed);
}

QTEST_MAIN(tst_Elm327Timing)
#include "tst_elm327timing.moc"
