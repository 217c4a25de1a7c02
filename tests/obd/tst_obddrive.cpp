#include "obddrive.h"

#include "fakeclock.h"
#include "scriptedadapter.h"

#include <QTest>

using namespace hostcli;
using namespace std::chrono_literals;

namespace {

// A drive against the scripted adapter, its notices and packets kept.
struct Harness
{
    Harness()
    {
        adapter.pids = {
            {0x04, QByteArray::fromHex("33")},       {0x05, QByteArray::fromHex("82")},
            {0x0C, QByteArray::fromHex("1AF8")},     {0x0D, QByteArray::fromHex("64")},
            {0x0E, QByteArray::fromHex("9C")},       {0x0F, QByteArray::fromHex("46")},
            {0x10, QByteArray::fromHex("0A0B")},     {0x11, QByteArray::fromHex("80")},
            {0x14, QByteArray::fromHex("5AFF")},     {0x24, QByteArray::fromHex("80001000")},
            {0x2F, QByteArray::fromHex("80")},       {0x42, QByteArray::fromHex("3714")},
            {0xA4, QByteArray::fromHex("02300FA0")},
        };
        settings.port = "/dev/ttyUSB0";
        settings.duration = 10;
    }

    ObdDrive &drive()
    {
        if (!drive_) {
            opener = opener ? opener : [this](int baud) { return adapter.open(baud); };
            drive_ = std::make_unique<ObdDrive>(
                settings, opener, clock,
                [this](const QByteArray &message) { notices.append(message); });
        }
        return *drive_;
    }

    StreamProgress run() { return drive().run('.', feed); }

    // The PIDs asked for in each OBD request after the set-up.
    QList<QList<quint8>> requests() const
    {
        QList<QList<quint8>> asked;
        for (const QByteArray &command : adapter.commands) {
            if (command.startsWith("01") && command != "0100" && command.size() > 2) {
                QList<quint8> pids;
                for (const char byte : QByteArray::fromHex(command.mid(2)))
                    pids.append(quint8(byte));
                asked.append(pids);
            }
        }
        return asked;
    }

    qsizetype noticesContaining(const QByteArray &text) const
    {
        return std::count_if(notices.begin(), notices.end(),
                             [&](const QByteArray &notice) { return notice.contains(text); });
    }

    FakeClock clock;
    ScriptedAdapter adapter{clock};
    ObdSettings settings;
    LinkOpener opener;
    QByteArrayList notices;
    RecordingFeed feed{clock};

private:
    std::unique_ptr<ObdDrive> drive_;
};

const QByteArray FullCycle = "%MPH%,62.1;%RPM%,1726;%SPK%,14;%IGV%,14.1;%TPS%,50.2;%HO1%,450;"
                             "%LC1AFR%,14.7;%CGS%,3;%LOAD%,20;%ECT%,194;%IAT%,86;%MAFGS%,25.71;"
                             "%FUEL%,50.2;";
const QByteArray FastCycle = "%MPH%,62.1;%RPM%,1726;%SPK%,14;%IGV%,14.1;%TPS%,50.2;%HO1%,450;"
                             "%LC1AFR%,14.7;%CGS%,3;%LOAD%,20;%MAFGS%,25.71;";

} // namespace

class TestObdDrive : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCar_data();
    void readsTheCar();
    void slowPidsEveryFewCycles();
    void probesTheSerialSpeed();
    void ignitionOffAtTheStart();
    void ignitionOffDuringTheDrive();
    void noDataDropsThePid();
    void adapterErrorsAreAskedAgain();
    void lostAdapterIsSetUpAgain();
    void notAnElm327_data();
    void notAnElm327();
    void spoiltSettingIsMadeAgain();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void chosenPidsAndProtocol();
};

void TestObdDrive::readsTheCar_data()
{
    QTest::addColumn<bool>("can");
    QTest::addColumn<bool>("echoStuck");
    QTest::addColumn<bool>("headersIgnored");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<int>("perRequest");

    QTest::newRow("CAN, headers on") << true << false << false << QByteArray("ELM327 v1.5") << 6;
    QTest::newRow("CAN, a clone without headers")
        << true << false << true << QByteArray("ELM327 v2.1") << 6;
    QTest::newRow("CAN, a clone that keeps echoing")
        << true << true << false << QByteArray("ELM327 v2.1") << 6;
    QTest::newRow("ISO 9141-2, one PID a request")
        << false << false << false << QByteArray("ELM327 v1.5") << 1;
}

void TestObdDrive::readsTheCar()
{
    QFETCH(bool, can);
    QFETCH(bool, echoStuck);
    QFETCH(bool, headersIgnored);
    QFETCH(QByteArray, identity);
    QFETCH(int, perRequest);
    Harness h;
    h.adapter.can = can;
    h.adapter.echoStuck = echoStuck;
    h.adapter.headersIgnored = headersIgnored;
    h.adapter.identity = identity;
    QVERIFY(h.drive().start());
    const QByteArray protocol = can ? "ISO 15765-4 (CAN 11/500)" : "ISO 9141-2";
    QCOMPARE(h.notices.first(),
             identity + " on /dev/ttyUSB0 at 38400 baud: " + protocol + ", 12.6 V");
    QCOMPARE(h.drive().multiPid(), perRequest > 1);
    for (const QByteArray command : {"ATZ", "ATE0", "ATL0", "ATS0", "ATH1", "ATAT1", "ATSP0"})
        QVERIFY2(h.adapter.commands.contains(command), command);

    const StreamProgress done = h.run();
    QVERIFY(!done.stopped);
    QCOMPARE(h.feed.packets.first().type, 0u);
    QVERIFY(h.feed.packets.first().text.startsWith(
        "13;%MPH%;\"Vehicle Speed MPH\";1;%RPM%;\"Engine Speed RPM\";2;"));
    const QByteArrayList data = h.feed.dataTexts();
    QVERIFY(data.size() > 8);
    QCOMPARE(data[0], FullCycle);
    QCOMPARE(data[1], FastCycle);
    qsizetype most = 0;
    for (const QList<quint8> &asked : h.requests())
        most = std::max(most, asked.size());
    QCOMPARE(most, qsizetype(perRequest));
    // Ten fast PIDs in each cycle, three slow ones in every eighth.
    QCOMPARE(h.drive().pidsRead(), 10 * done.packets + 3 * ((done.packets + 7) / 8));
}

void TestObdDrive::slowPidsEveryFewCycles()
{
    Harness h;
    QVERIFY(h.drive().start());
    const StreamProgress done = h.run();
    qsizetype coolant = 0;
    qsizetype rpm = 0;
    for (const QList<quint8> &asked : h.requests()) {
        coolant += asked.count(0x05);
        rpm += asked.count(0x0C);
    }
    // Every cycle, and once more as the drive tries several PIDs in a request.
    QCOMPARE(rpm, done.packets + 1);
    QCOMPARE(coolant, (done.packets + ObdDrive::SlowEvery - 1) / ObdDrive::SlowEvery);
    // The adapter's voltage is not asked for: the car gives it with PID 42.
    QVERIFY(!h.adapter.commands.mid(h.adapter.commands.lastIndexOf("ATDP")).contains("ATRV") ||
            h.adapter.commands.count("ATRV") == 1);
}

void TestObdDrive::probesTheSerialSpeed()
{
    Harness h;
    h.adapter.answerBaud = 115200;
    QVERIFY(h.drive().start());
    QCOMPARE(h.adapter.openedBauds, (QList<int>{38400, 9600, 115200}));
    QVERIFY(h.notices.first().contains(" at 115200 baud: "));
}

void TestObdDrive::ignitionOffAtTheStart()
{
    Harness h;
    h.settings.duration.reset();
    h.adapter.setUnableToConnect(3);
    const Instant begin = h.clock.now();
    QVERIFY(h.drive().start());
    QCOMPARE(h.noticesContaining("the car does not answer (UNABLE TO CONNECT): is the ignition "
                                 "on? Trying again every 5 seconds"),
             1);
    QCOMPARE(h.noticesContaining("the car answers again"), 1);
    QVERIFY(h.clock.now() - begin >= 15s);
}

void TestObdDrive::ignitionOffDuringTheDrive()
{
    Harness h;
    h.adapter.pids.remove(0x42); // the voltmeter reads the adapter
    h.settings.duration = 30;
    QVERIFY(h.drive().start());
    h.adapter.ignitionOff(3);
    h.run();
    QCOMPARE(h.noticesContaining("the car does not answer (UNABLE TO CONNECT)"), 1);
    QCOMPARE(h.noticesContaining("the car answers again"), 1);
    // While the car is silent the voltmeter and the grid's watchdog are fed the adapter's
    // reading, once a second.
    const QByteArrayList data = h.feed.dataTexts();
    QVERIFY(data.count("%IGV%,12.6;") >= 9);
    QVERIFY(data.last().startsWith("%MPH%,62.1;%RPM%,1726;"));
}

void TestObdDrive::noDataDropsThePid()
{
    Harness h;
    h.adapter.pids.remove(0x11);
    h.adapter.silentPids = {0x11};
    QVERIFY(h.drive().start());
    h.run();
    QCOMPARE(h.noticesContaining("PID 11 (Throttle Position %) answers NO DATA 3 times in a row: "
                                 "no longer asked for"),
             1);
    qsizetype asked = 0;
    for (const QList<quint8> &pids : h.requests())
        asked += pids.count(0x11);
    QCOMPARE(asked, 3);
    for (const QByteArray &data : h.feed.dataTexts()) {
        QVERIFY(!data.contains("%TPS%"));
        QVERIFY(data.contains("%RPM%,1726;"));
    }
}

void TestObdDrive::adapterErrorsAreAskedAgain()
{
    Harness h;
    QVERIFY(h.drive().start());
    h.adapter.faults = {"?",         "", "STOPPED",         "", "BUFFER FULL",        "",
                        "CAN ERROR", "", "7E8 04 41 0C 1#", "", "BUS INIT: ...ERROR", ""};
    h.run();
    const QByteArrayList data = h.feed.dataTexts();
    QCOMPARE(data[0], FullCycle);
    QCOMPARE(data[1], FastCycle);
    for (const QByteArray said :
         {"'?'", "'STOPPED'", "'BUFFER FULL'", "'CAN ERROR'", "'BUS INIT: ...ERROR'"})
        QCOMPARE(h.noticesContaining("the adapter answered " + said), 1);
    QCOMPARE(h.noticesContaining("an unreadable answer to"), 1);
}

void TestObdDrive::lostAdapterIsSetUpAgain()
{
    Harness h;
    QVERIFY(h.drive().start());
    h.adapter.goneFrom = h.clock.now() + 2s;
    h.adapter.goneUntil = h.clock.now() + 5s;
    h.run();
    QCOMPARE(h.noticesContaining("lost the adapter on /dev/ttyUSB0 (Input/output error); trying "
                                 "again every second"),
             1);
    QCOMPARE(h.noticesContaining("the adapter on /dev/ttyUSB0 is back: ISO 15765-4 (CAN 11/500)"),
             1);
    QCOMPARE(h.adapter.commands.count("ATZ"), 2);
    // The programs are told the PIDs again, then the data goes on.
    QList<QByteArray> inits;
    for (const RecordingFeed::Packet &packet : h.feed.packets) {
        if (packet.type == 0)
            inits.append(packet.text);
    }
    QCOMPARE(inits.size(), 2);
    QCOMPARE(inits[1], inits[0]);
    const QByteArray last = h.feed.packets.last().text;
    QVERIFY2(last == FastCycle || last == FullCycle, last);
}

void TestObdDrive::notAnElm327_data()
{
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<QByteArray>("foreign");
    QTest::addColumn<QByteArray>("said");

    QTest::newRow("garbage") << true << QByteArray() << QByteArray("'\\x13\\x8f\\xe0\\x1c\\xf0'");
    QTest::newRow("a modem") << false << QByteArray("ERROR") << QByteArray("'ERROR'");
}

void TestObdDrive::notAnElm327()
{
    QFETCH(bool, garbage);
    QFETCH(QByteArray, foreign);
    QFETCH(QByteArray, said);
    Harness h;
    h.adapter.garbage = garbage;
    h.adapter.foreign = foreign;
    try {
        h.drive().start();
        QFAIL("a device that is no ELM327 was taken for one");
    } catch (const AdapterError &error) {
        QCOMPARE(QByteArray(error.what()),
                 "/dev/ttyUSB0 is not an ELM327 adapter: it answers ATI with " + said +
                     " at any of 38400, 9600, 115200, 230400 and 500000 baud");
    }
    QCOMPARE(h.adapter.openedBauds, (QList<int>{38400, 9600, 115200, 230400, 500000}));
}

void TestObdDrive::spoiltSettingIsMadeAgain()
{
    Harness h;
    h.adapter.spoilt = {"ATH1", "ATS0"};
    QVERIFY(h.drive().start());
    QCOMPARE(h.adapter.commands.count("ATH1"), 2);
    QCOMPARE(h.adapter.commands.count("ATS0"), 2);
    h.run();
    QCOMPARE(h.feed.dataTexts().first(), FullCycle);
}

void TestObdDrive::portCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no permission")
        << QByteArray("/dev/ttyUSB0") << int(LinkError::Kind::Permission)
        << QByteArray("cannot open /dev/ttyUSB0: Permission denied; serial ports belong to the "
                      "group dialout: join it with 'sudo usermod -aG dialout $USER' and log in "
                      "again");
    QTest::newRow("unplugged") << QByteArray("/dev/rfcomm0") << int(LinkError::Kind::Missing)
                               << QByteArray("cannot open /dev/rfcomm0: No such file or "
                                             "directory; is the adapter plugged in? (a Bluetooth "
                                             "adapter needs 'sudo rfcomm bind' first)");
    QTest::newRow("Wi-Fi adapter out of reach")
        << QByteArray("tcp:192.168.0.10:35000") << int(LinkError::Kind::Missing)
        << QByteArray("cannot connect to tcp:192.168.0.10:35000: Connection refused; is this "
                      "computer on the adapter's Wi-Fi network?");
}

void TestObdDrive::portCannotBeOpened()
{
    QFETCH(QByteArray, port);
    QFETCH(int, kind);
    QFETCH(QByteArray, message);
    Harness h;
    h.settings.port = port;
    const char *const reasons[] = {"No such file or directory", "Permission denied"};
    h.opener = [&](int) -> std::unique_ptr<ElmLink> {
        const auto k = LinkError::Kind(kind);
        throw LinkError(k, k == LinkError::Kind::Permission ? reasons[1]
                           : port.startsWith("tcp:")        ? "Connection refused"
                                                            : reasons[0]);
    };
    try {
        h.drive().start();
        QFAIL("started without a port");
    } catch (const AdapterError &error) {
        QCOMPARE(QByteArray(error.what()), message);
    }
}

void TestObdDrive::chosenPidsAndProtocol()
{
    Harness h;
    h.settings.pids = QList<quint8>{0x0C, 0x5C, 0x05};
    h.settings.protocol = '6';
    QVERIFY(h.drive().start());
    QVERIFY(h.adapter.commands.contains("ATSP6"));
    QCOMPARE(h.noticesContaining("the car does not have PID 5C: left out"), 1);
    h.run();
    QCOMPARE(h.feed.packets.first().text,
             QByteArray("3;%RPM%;\"Engine Speed RPM\";1;%IGV%;\"Ignition Voltage V\";2;%ECT%;"
                        "\"Coolant Temp °F\";3;"));
    const QByteArrayList data = h.feed.dataTexts();
    QCOMPARE(data[0], QByteArray("%RPM%,1726;%IGV%,12.6;%ECT%,194;"));
    QCOMPARE(data[1], QByteArray("%RPM%,1726;"));
}

QTEST_MAIN(TestObdDrive)
#include "tst_obddrive.moc"
