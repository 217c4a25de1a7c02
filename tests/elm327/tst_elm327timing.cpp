#include "adapter.h"
#include "options.h"
#include "testoptions.h"

#include <QTest>

#include <optional>

using namespace elm327;

// When the adapter's answers fall due: the request's delay, the protocol search, the timer
// after the last answer, and a request stopped by a character.
class tst_Elm327Timing : public QObject
{
    Q_OBJECT
private slots:
    void answersWaitForTheDelay();
    void timerRunsOutAfterTheLastAnswer_data();
    void timerRunsOutAfterTheLastAnswer();
    void characterDuringRequestStopsIt();
};

void tst_Elm327Timing::answersWaitForTheDelay()
{
    QString error;
    const auto options = optionsFor({"--delay", "100"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 1000);
    QCOMPARE(adapter.delayMs(), 100);

    adapter.receive("ATE0\r", 1000);
    QCOMPARE(adapter.takeOutput(1000), QByteArray("ATE0\rOK\r\r>"));

    // The first request searches first: three delays on CAN, then the answer's own.
    adapter.receive("0100\r", 2000);
    QCOMPARE(adapter.takeOutput(2000), QByteArray("SEARCHING...\r"));
    QCOMPARE(adapter.nextOutputAt(), std::optional<qint64>(2400));
    QCOMPARE(adapter.takeOutput(2399), QByteArray());
    QVERIFY(adapter.takeOutput(2400).startsWith("41 00 "));

    adapter.receive("010C\r", 3000);
    QCOMPARE(adapter.takeOutput(3099), QByteArray());
    QVERIFY(adapter.takeOutput(3100).startsWith("41 0C "));

    const auto slow = optionsFor({"--car", "kwp", "--delay", "-1"}, &error);
    QVERIFY(!slow);
    QVERIFY(error.contains("--delay"));
    const auto kLine = parseCommandLine({"elm327-emu", "--pty", "/tmp/x", "--car", "kwp"}, &error);
    QVERIFY(kLine);
    QCOMPARE(Adapter(kLine->adapter, 0).delayMs(), 120);
}

void tst_Elm327Timing::timerRunsOutAfterTheLastAnswer_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("answerAt"); // ms after the request
    QTest::addColumn<qint64>("promptAt");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("the power-up timer, 200 ms")
        << QByteArrayList{} << QByteArray("010C") << qint64(50) << qint64(250)
        << QByteArray("41 0C 1A F8 \r");
    QTest::newRow("the count came: no wait")
        << QByteArrayList{} << QByteArray("010C1") << qint64(50) << qint64(50)
        << QByteArray("41 0C 1A F8 \r");
    QTest::newRow("ATST 19: 100 ms") << QByteArrayList{"ATST19"} << QByteArray("010C") << qint64(50)
                                     << qint64(150) << QByteArray("41 0C 1A F8 \r");
    QTest::newRow("nobody answers: the timer once")
        << QByteArrayList{} << QByteArray("0112") << qint64(200) << qint64(200)
        << QByteArray("NO DATA\r");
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
    for (const QByteArray &step : QByteArrayList{"ATE0", "ATSP6", "0100"} + setup) {
        adapter.receive(step + '\r', 0);
        adapter.takeOutput(10000);
    }
    adapter.receive(request + '\r', 20000);
    QCOMPARE(adapter.takeOutput(20000 + answerAt - 1), QByteArray());
    QCOMPARE(adapter.takeOutput(20000 + answerAt), promptAt == answerAt ? answer + "\r>" : answer);
    if (promptAt > answerAt) {
        QCOMPARE(adapter.takeOutput(20000 + promptAt - 1), QByteArray());
        QCOMPARE(adapter.takeOutput(20000 + promptAt), QByteArray("\r>"));
    }
    QVERIFY(!adapter.nextOutputAt());
}

void tst_Elm327Timing::characterDuringRequestStopsIt()
{
    QString error;
    const auto options = optionsFor({"--delay", "100"}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    adapter.receive("ATE0\r0100\r", 0);
    QVERIFY(adapter.takeOutput(500).endsWith(">"));
    adapter.receive("010C\r", 1000);
    adapter.receive("\n", 1010);
    QCOMPARE(adapter.takeOutput(1050), QByteArray());
    adapter.receive("0", 1050);
    QCOMPARE(adapter.takeOutput(1050), QByteArray("STOPPED\r\r>"));
    QCOMPARE(adapter.nextOutputAt(), std::nullopt);
    QCOMPARE(adapter.takeOutput(5000), QByteArray());
}

QTEST_MAIN(tst_Elm327Timing)
#include "tst_elm327timing.moc"
