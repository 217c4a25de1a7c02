/*
 * Tests parseObdOptions, which turns the obd command's arguments into ObdOptions or throws
 * UsageError with a message for the user. ObdOptions holds the poller settings, units and fuel, a
 * record path and the target programs. options() checks the defaults, then full, short and
 * attached spellings. refused() pairs each rejected input with its exact message.
 */
#include "commandline.h"
#include "obdcommand.h"

#include <QTest>

using namespace hostcli;

class TestObdCommand : public QObject
{
    Q_OBJECT

private slots:
    void options();
    void refused_data();
    void refused();
};

void TestObdCommand::options()
{
    // With only --port given: automatic protocol '0', no fixed baud, speed raising on, no PID list
    // (the car's own set), no time limit, US units, a ratio of 14.7 and two target programs.
    const ObdOptions defaults = parseObdOptions({"--port", "/dev/ttyUSB0"});
    QCOMPARE(defaults.settings.port, QByteArray("/dev/ttyUSB0"));
    QCOMPARE(defaults.settings.protocol, '0');
    QVERIFY(!defaults.settings.baud);
    QVERIFY(defaults.settings.raiseSpeed);
    QVERIFY(!defaults.settings.pids);
    QVERIFY(!defaults.settings.duration);
    QCOMPARE(defaults.settings.presentation.units, Units::Us);
    QCOMPARE(defaults.settings.presentation.stoichiometric, 14.7);
    QCOMPARE(defaults.targets.size(), 2);

    // A tcp:HOST:PORT port is accepted in place of a serial device.
    const ObdOptions given =
        parseObdOptions({"--port", "tcp:192.168.0.10:35000", "--to", "visual", "--protocol", "a",
                         "--pids", "0c, 0x0D,11,0C", "--units", "metric", "--fuel", "E85",
                         "--record", "drive.csv", "--duration", "2.5"});
    // The protocol letter is upper-cased, so "a" is stored as 'A'.
    QCOMPARE(given.settings.protocol, 'A');
    // PIDs may carry spaces, a 0x prefix or either case. The repeated 0C is dropped and first-seen
    // order is kept.
    QCOMPARE(*given.settings.pids, (QList<quint8>{0x0C, 0x0D, 0x11}));
    QCOMPARE(given.settings.presentation.units, Units::Metric);
    // A fuel name maps to its ratio: E85 becomes 9.8.
    QCOMPARE(given.settings.presentation.stoichiometric, 9.8);
    QCOMPARE(given.recordPath, QString("drive.csv"));
    QCOMPARE(*given.settings.duration, 2.5);
    QCOMPARE(given.targets, QList<hostlink::Program>{hostlink::Program::Visual});

    QCOMPARE(*parseObdOptions({"--port", "/dev/rfcomm0", "--baud", "115200"}).settings.baud,
             115200);
    // --keep-baud turns speed raising off.
    QVERIFY(!parseObdOptions({"--port", "/dev/ttyUSB0", "--keep-baud"}).settings.raiseSpeed);
    // A number in range is taken as the ratio itself.
    QCOMPARE(
        parseObdOptions({"--port", "p", "--fuel", "14.6"}).settings.presentation.stoichiometric,
        14.6);

    // --port=VALUE, short -t and a value attached as in -d90 all parse like their long forms.
    const ObdOptions written = parseObdOptions({"--port=/dev/ttyACM0", "-t", "pidgrid", "-d90"});
    QCOMPARE(written.settings.port, QByteArray("/dev/ttyACM0"));
    QCOMPARE(written.targets, QList<hostlink::Program>{hostlink::Program::PidGrid});
    QCOMPARE(*written.settings.duration, 90.0);
}

void TestObdCommand::refused_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no port") << QByteArrayList{"--duration", "5"}
                             << QByteArray("obd needs --port (a serial device or tcp:HOST:PORT)");
    // Only standard serial speeds are taken, so 12345 is refused.
    QTest::newRow("odd speed") << QByteArrayList{"--port", "/dev/ttyUSB0", "--baud", "12345"}
                               << QByteArray("--baud takes a serial speed such as 38400 or "
                                             "115200, not '12345'");
    // A baud rate with a TCP port is refused rather than ignored.
    QTest::newRow("speed for TCP") << QByteArrayList{"--port", "tcp:h:1", "--baud", "38400"}
                                   << QByteArray("--baud is for serial ports, not for tcp:h:1");
    QTest::newRow("protocol D") << QByteArrayList{"--port", "p", "--protocol", "D"}
                                << QByteArray("--protocol takes auto, 1 to 9 or A to C, not 'D'");
    // 20 is a support bitmap, not a value, so it is refused like a name.
    QTest::newRow("a bitmap PID") << QByteArrayList{"--port", "p", "--pids", "0C,20"}
                                  << QByteArray("--pids: '20' is not a Mode 01 PID that "
                                                "kavro-host reads (write them in hex, like "
                                                "0C,0D,11)");
    QTest::newRow("a PID in decimal words")
        << QByteArrayList{"--port", "p", "--pids", "rpm"}
        << QByteArray("--pids: 'rpm' is not a Mode 01 PID that kavro-host reads (write them in "
                      "hex, like 0C,0D,11)");
    QTest::newRow("units") << QByteArrayList{"--port", "p", "--units", "imperial"}
                           << QByteArray("--units takes us or metric, not 'imperial'");
    QTest::newRow("fuel") << QByteArrayList{"--port", "p", "--fuel", "kerosene"}
                          << QByteArray("--fuel takes gasoline, diesel, e85, ethanol, methanol, "
                                        "lpg, cng or the air/fuel ratio at lambda 1, from 1 to "
                                        "30, not 'kerosene'");
    QTest::newRow("an argument") << QByteArrayList{"--port", "p", "now"}
                                 << QByteArray("obd takes options only, not 'now'");
    // An option at the end with no value names its expected form.
    QTest::newRow("a value missing")
        << QByteArrayList{"--port"} << QByteArray("--port needs a value: --port PORT");
}

void TestObdCommand::refused()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, message);
    // Every row must throw. A parse that returns fails the test with "taken", and the message is
    // compared byte for byte.
    try {
        parseObdOptions(arguments);
        QFAIL("taken");
    } catch (const UsageError &error) {
        QCOMPARE(QByteArray(error.what()), message);
    }
}

QTEST_MAIN(TestObdCommand)
#include "tst_obdcommand.moc"
