/*
 * Tests the emulator's option parsing in two ways: addFault turning one --fault text into the
 * Faults it sets, and parseCommandLine turning a whole argument list into a port and adapter
 * settings. Each fault row is read back through describe, so a row passes only if parsing succeeds
 * exactly when an expected line is given and that line matches. Failing rows must also name the
 * bad text in the error. Command-line rows either expect success, checked against the defaults for
 * the pty row or against every given option for the tcp row, or expect a fragment of the error
 * message.
 */
#include "options.h"

#include <QTest>

using namespace elm327;

namespace {

// One readable line per fault the option set, in a fixed order.
QString describe(const Faults &faults)
{
    // The order is fixed here, not by the order of the options: no-data PIDs, unable, errors,
    // noise, garbage, vanish. The parts are joined with "; ", so a set of faults compares as one
    // string, such as "no-data 05; noise 3".
    QStringList parts;
    // Each PID is printed as two upper-case hex digits, so 0x0c reads "0C" and 5 reads "05".
    for (quint8 pid : faults.noData)
        parts += "no-data " + QString::number(pid, 16).rightJustified(2, '0').toUpper();
    // A zero count is taken as not set, which is why "unable-to-connect:0" must be refused rather
    // than accepted as a no-op.
    if (faults.unableToConnect)
        parts += QStringLiteral("unable %1").arg(faults.unableToConnect);
    for (const Faults::Error &error : faults.errors)
        parts +=
            QStringLiteral("error %1/%2").arg(QString::fromLatin1(error.text)).arg(error.every);
    if (faults.noisePercent)
        parts += QStringLiteral("noise %1").arg(faults.noisePercent);
    if (faults.garbage)
        parts += "garbage";
    // The vanish times are read through the pointer and are in milliseconds.
    if (faults.vanish)
        parts +=
            QStringLiteral("vanish %1/%2").arg(faults.vanish->afterMs).arg(faults.vanish->forMs);
    return parts.join("; ");
}

} // namespace

class tst_Elm327Options : public QObject
{
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
    void commandLine_data();
    void commandLine();
};

// An empty expected line means addFault must refuse the text.
void tst_Elm327Options::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no-data") << "no-data:0c"
                             << "no-data 0C";
    QTest::newRow("no-data, three digits") << "no-data:0C0" << QString();
    QTest::newRow("no-data, no PID") << "no-data:" << QString();
    QTest::newRow("unable to connect") << "unable-to-connect:3"
                                       << "unable 3";
    QTest::newRow("unable to connect, none") << "unable-to-connect:0" << QString();
    QTest::newRow("error ?") << "error:?:5"
                             << "error ?/5";
    // Only the last colon splits off the period: "BUS INIT: ...ERROR:4" keeps its inner colon in
    // the text and gives a period of 4.
    QTest::newRow("error with colons") << "error:BUS INIT: ...ERROR:4"
                                       << "error BUS INIT: ...ERROR/4";
    QTest::newRow("error, not an adapter's text") << "error:NO DATA:2" << QString();
    QTest::newRow("error, no period") << "error:STOPPED" << QString();
    QTest::newRow("noise") << "noise:10"
                           << "noise 10";
    QTest::newRow("noise over 100") << "noise:101" << QString();
    QTest::newRow("garbage") << "garbage"
                             << "garbage";
    QTest::newRow("garbage with an argument") << "garbage:1" << QString();
    // The times are given in seconds and may be fractional: 2.5 and 1 become 2500 ms and 1000 ms.
    QTest::newRow("vanish") << "vanish:2.5:1"
                            << "vanish 2500/1000";
    QTest::newRow("vanish, one time") << "vanish:5" << QString();
    QTest::newRow("vanish, negative") << "vanish:-1:2" << QString();
    QTest::newRow("unknown") << "flaky" << QString();
}

void tst_Elm327Options::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, expected);

    Faults faults;
    QString error;
    // Success must match a non-empty expected line. On failure, the message must quote the whole
    // fault text.
    const bool ok = addFault(faults, fault, &error);
    QCOMPARE(ok, !expected.isEmpty());
    if (ok)
        QCOMPARE(describe(faults), expected);
    else
        QVERIFY2(error.contains(fault), qPrintable(error));
}

// An empty error column means parsing must succeed. Otherwise the column holds a fragment the
// message must contain.
void tst_Elm327Options::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("pty") << QStringList{"--pty", "/tmp/obd"} << QString();
    // Every option is set away from its default, and commandLine checks each one on this row's tcp
    // branch.
    QTest::newRow("tcp, every option")
        << QStringList{"--tcp",       "35000",        "--car",         "kwp",     "--id",
                       "ELM327 v2.1", "--echo-stuck", "--delay",       "5",       "--value",
                       "0c=1af8",     "--fault",      "no-data:05",    "--fault", "noise:3",
                       "--baud",      "9600",         "--baud-switch", "breaks"}
        << QString();
    QTest::newRow("no port") << QStringList() << "--pty";
    QTest::newRow("two ports") << QStringList{"--pty", "/tmp/obd", "--tcp", "0"} << "--pty";
    // 70000 does not fit a 16-bit port number.
    QTest::newRow("port out of range") << QStringList{"--tcp", "70000"} << "--tcp";
    QTest::newRow("unknown car") << QStringList{"--tcp", "0", "--car", "can16"} << "unknown car";
    // Three hex digits cannot make whole bytes.
    QTest::newRow("odd hex value") << QStringList{"--tcp", "0", "--value", "0C=1AF"} << "--value";
    QTest::newRow("value of no PID") << QStringList{"--tcp", "0", "--value", "ZZ=00"} << "--value";
    QTest::newRow("delay not a number")
        << QStringList{"--tcp", "0", "--delay", "soon"} << "--delay";
    QTest::newRow("bad fault") << QStringList{"--tcp", "0", "--fault", "noise"} << "noise";
    QTest::newRow("stray argument") << QStringList{"--tcp", "0", "extra"} << "extra";
    QTest::newRow("baud not a speed") << QStringList{"--tcp", "0", "--baud", "fast"} << "--baud";
    QTest::newRow("unknown baud switch")
        << QStringList{"--tcp", "0", "--baud-switch", "sometimes"} << "--baud-switch";
}

void tst_Elm327Options::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QString message;
    // The program name is prepended, as it would be in argv.
    const auto line = parseCommandLine(QStringList{"elm327-emu"} + arguments, &message);
    QCOMPARE(bool(line), error.isEmpty());
    if (!line) {
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    // No TCP port means this is the pty row, which sets nothing else, so each field must hold its
    // default.
    if (!line->tcpPort) {
        QCOMPARE(line->ptyLink, QString("/tmp/obd"));
        QCOMPARE(line->adapter.id, QByteArray("ELM327 v1.5"));
        QCOMPARE(line->adapter.car.protocol, 6);
        QVERIFY(!line->adapter.delayMs);
        QVERIFY(!line->adapter.baud);
        QVERIFY(line->adapter.baudSwitch == BaudSwitch::Works);
        return;
    }
    // "kwp" is expected to select protocol 5. The value 0C=1af8 is stored as the two bytes 1A F8,
    // and the faults read back in describe's order.
    QCOMPARE(*line->tcpPort, 35000);
    QCOMPARE(line->adapter.car.protocol, 5);
    QCOMPARE(line->adapter.id, QByteArray("ELM327 v2.1"));
    QVERIFY(line->adapter.echoStuck);
    QCOMPARE(line->adapter.delayMs, std::optional<int>(5));
    QCOMPARE(line->adapter.values.at(0x0C), QByteArray::fromHex("1AF8"));
    QCOMPARE(describe(line->adapter.faults), QString("no-data 05; noise 3"));
    QCOMPARE(line->adapter.baud, std::optional<int>(9600));
    QVERIFY(line->adapter.baudSwitch == BaudSwitch::Breaks);
}

QTEST_MAIN(tst_Elm327Options)
#include "tst_elm327options.moc"
