/*
 * Runs ObdDrive end to end against the harness's emulated adapter and car on a test clock, then
 * checks what reaches the recording feed. Type 0 packets announce the keys; data packets carry
 * "KEY,value;" items. Status texts and notices are checked too. Harness builds the drive on first
 * use from its options, settings and presentation, so each test changes those before its first
 * drive() call. The tests cover the polling spread, a silent car, a lost adapter, dropped PIDs,
 * the 60-value cap, the check-engine light and cycle counting.
 */
#include "obddrive.h"

#include "harness.h"
#include "j1979.h"

#include <QTest>

using namespace hostcli;
using namespace std::chrono_literals;

namespace {

// A drive on the harness's port, its notices and packets kept.
struct Harness : PortHarness
{
    // Created once. Later changes to settings or options do not reach a drive that already exists.
    ObdDrive &drive()
    {
        if (!drive_) {
            ObdSettings obdSettings;
            // Copies only the PollerSettings part of the harness settings into the drive's
            // settings; presentation is set next.
            static_cast<obd::PollerSettings &>(obdSettings) = settings;
            obdSettings.presentation = presentation;
            drive_ = std::make_unique<ObdDrive>(
                obdSettings, linkOpener(), clock,
                [this](const QByteArray &message) { notices.append(message); });
        }
        return *drive_;
    }

    // Runs the drive until it stops on its own, returning the progress it reports.
    StreamProgress run() { return drive().run('.', feed); }

    // Type 0 packets are the announcements of keys, descriptions and places. Tests count them to
    // see whether the programs were told again.
    QList<QByteArray> inits() const
    {
        QList<QByteArray> texts;
        for (const RecordingFeed::Packet &packet : feed.packets) {
            if (packet.type == 0)
                texts.append(packet.text);
        }
        return texts;
    }

    ObdPresentation presentation;
    // Built on the base's clock, so packet times match the drive's.
    RecordingFeed feed{clock};

private:
    std::unique_ptr<ObdDrive> drive_;
};

// Every item the default car gives in US units. The trailing ';' makes split yield an empty item,
// which data packets also yield, so it always matches.
const QByteArray FullCycle = "%MPH%,62.1;%RPM%,1726;%SPK%,14;%IGV%,14.1;%TPS%,50.2;%HO1%,450;"
                             "%LC1AFR%,14.7;%CGS%,3;%LOAD%,20;%ECT%,194;%IAT%,86;%MAFGS%,25.71;"
                             "%FUEL%,50.2;";

} // namespace

class TestObdDrive : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCar();
    void ignitionOffDuringTheDrive();
    void noDataDropsThePid();
    void lostAdapterIsAnnouncedAgain();
    void chosenPidsAndProtocol();
    void atMostSixtyValues();
    void checkEngineLight();
    void tellsItsState();
    void lightComesOnDuringTheDrive();
    void cyclesWithoutValuesAreCounted_data();
    void cyclesWithoutValuesAreCounted();
};

void TestObdDrive::readsTheCar()
{
    Harness h;
    QVERIFY(h.drive().start());
    const StreamProgress done = h.run();
    QVERIFY(!done.stopped);
    // The first packet announces the channels: the count 13, then per channel its key, quoted
    // description and place.
    QCOMPARE(h.feed.packets.first().type, 0u);
    QVERIFY(h.feed.packets.first().text.startsWith(
        "13;%MPH%;\"Vehicle Speed MPH\";1;%RPM%;\"Engine Speed RPM\";2;"));
    const QByteArrayList data = h.feed.dataTexts();
    // More than two spreads' worth of data packets, so the sliding check below runs several
    // windows.
    QVERIFY(data.size() > 2 * obd::Poller::SpreadCycles);
    // The drive's packet count equals the data packets the feed received.
    QCOMPARE(done.packets, data.size());
    // The dashboard's road speed, engine speed and throttle every cycle; the other PIDs in
    // turn, the dashboard's first, each at least once in SpreadCycles cycles.
    QCOMPARE(data[0], QByteArray("%MPH%,62.1;%RPM%,1726;%SPK%,14;%TPS%,50.2;"));
    QCOMPARE(data[1], QByteArray("%MPH%,62.1;%RPM%,1726;%IGV%,14.1;%TPS%,50.2;"));
    // Any run of SpreadCycles consecutive packets must hold every item at least once, not just the
    // first run.
    for (qsizetype first = 0; first + obd::Poller::SpreadCycles <= data.size(); ++first) {
        QSet<QByteArray> read;
        for (qsizetype i = first; i < first + obd::Poller::SpreadCycles; ++i) {
            QVERIFY2(data[i].startsWith("%MPH%,62.1;%RPM%,1726;") && data[i].contains("%TPS%"),
                     data[i]);
            for (const QByteArray &item : data[i].split(';'))
                read.insert(item);
        }
        for (const QByteArray &item : FullCycle.split(';'))
            QVERIFY2(read.contains(item), item);
    }
}

void TestObdDrive::ignitionOffDuringTheDrive()
{
    Harness h;
    // The default car's PIDs, given to the emulated adapter on an 11-bit CAN bus.
    std::map<quint8, QByteArray> pids = testCarPids();
    pids.erase(0x42); // the voltmeter reads the adapter
    h.options = emulatedCar(elm327::Bus::Can11, pids);
    h.settings.duration = 30;
    QVERIFY(h.drive().start());
    h.port().adapter.ignitionOff(3);
    h.run();
    QCOMPARE(h.noticesContaining("the car does not answer (UNABLE TO CONNECT)"), 1);
    QCOMPARE(h.noticesContaining("the car answers again"), 1);
    // While the car is silent the voltmeter and the grid's watchdog are fed the adapter's
    // reading, once a second.
    const QByteArrayList data = h.feed.dataTexts();
    const qsizetype voltsOnly = std::count_if(data.begin(), data.end(), [](const QByteArray &text) {
        return text == "%IGV%,12.4;" || text == "%IGV%,12.6;";
    });
    // At least nine such voltage-only packets arrive while the car is silent.
    QVERIFY(voltsOnly >= 9);
    QVERIFY(data.contains("%IGV%,12.4;"));
    // Once the car answers again, full cycles resume to the end.
    QVERIFY(data.last().startsWith("%MPH%,62.1;%RPM%,1726;"));
}

void TestObdDrive::noDataDropsThePid()
{
    Harness h;
    // PID 11 always answers NO DATA.
    h.options.faults.noData = {0x11};
    QVERIFY(h.drive().start());
    h.run();
    QCOMPARE(h.noticesContaining("PID 11 (Throttle Position %) answers NO DATA 3 times in a row: "
                                 "no longer asked for"),
             1);
    // Not one packet ever carries %TPS%, while every packet still carries the engine speed.
    for (const QByteArray &data : h.feed.dataTexts()) {
        QVERIFY(!data.contains("%TPS%"));
        QVERIFY(data.contains("%RPM%,1726;"));
    }
}

void TestObdDrive::lostAdapterIsAnnouncedAgain()
{
    Harness h;
    QVERIFY(h.drive().start());
    // The port is gone from 2 s to 5 s after the start.
    h.port().goneFrom = h.clock.now() + 2s;
    h.port().goneUntil = h.clock.now() + 5s;
    h.run();
    // The programs are told the PIDs again, then the data goes on.
    const QList<QByteArray> inits = h.inits();
    // Exactly two announcements are made, and the one after the adapter returns is identical to
    // the first.
    QCOMPARE(inits.size(), 2);
    QCOMPARE(inits[1], inits[0]);
    const QByteArray last = h.feed.packets.last().text;
    QVERIFY2(last.startsWith("%MPH%,62.1;%RPM%,1726;"), last);
}

void TestObdDrive::chosenPidsAndProtocol()
{
    Harness h;
    // PID 5C is asked for but never reaches the channels: only RPM, voltage and coolant are
    // announced. The voltage comes from the adapter because 42 was not chosen.
    h.settings.pids = QList<quint8>{0x0C, 0x5C, 0x05};
    h.settings.protocol = '6';
    QVERIFY(h.drive().start());
    h.run();
    QCOMPARE(h.feed.packets.first().text,
             QByteArray("3;%RPM%;\"Engine Speed RPM\";1;%IGV%;\"Ignition Voltage V\";2;%ECT%;"
                        "\"Coolant Temp °F\";3;"));
    const QByteArrayList data = h.feed.dataTexts();
    // The first cycle reads every channel, including the adapter's 12.6 V.
    QCOMPARE(data[0], QByteArray("%RPM%,1726;%IGV%,12.6;%ECT%,194;"));
    // The chosen PIDs every cycle, but for the slow coolant temperature: it takes its turn, and
    // is the only one to.
    QCOMPARE(data[1], QByteArray("%RPM%,1726;%ECT%,194;"));
}

void TestObdDrive::atMostSixtyValues()
{
    Harness h;
    std::map<quint8, QByteArray> pids;
    // A car with every non-bitmap PID that has a definition, each data byte 40, giving more
    // channels than fit.
    for (int pid = 1; pid < 0x100; ++pid) {
        if (!obd::isSupportBitmap(quint8(pid)) && obd::pidDefinition(quint8(pid)))
            pids[quint8(pid)] = QByteArray(obd::j1979DataBytes(quint8(pid)), '\x40');
    }
    h.options = emulatedCar(elm327::Bus::Can11, pids);
    h.presentation.units = Units::Metric;
    QVERIFY(h.drive().start());
    h.run();
    const QByteArrayList init = h.inits().first().split(';');
    // The count, then key, description and place of each.
    QCOMPARE(init.first(), QByteArray("60"));
    QCOMPARE(init.size(), 1 + 3 * 60 + 1);
    QCOMPARE(init[1], QByteArray("%MPH%"));
    QCOMPARE(init[178], QByteArray("%AAT%"));
    // 70 candidate channels; the ten left out are named in one notice, given once.
    QCOMPARE(h.noticesContaining("70 values to show, more than the 60 a log and the grid take: "
                                 "left out %TPSB%, %APPD%, %APPE%, %TACCMD%, %ETHANOL%, %RAPP%, "
                                 "%EOT%, %FUELRATE%, %DTQ%, %ATQ% (choose with --pids)"),
             1);
    // No data item uses a key that was left out of the announcement.
    for (const QByteArray &data : h.feed.dataTexts()) {
        for (const QByteArray &item : data.split(';')) {
            if (!item.isEmpty())
                QVERIFY2(init.contains(item.left(item.indexOf(','))), item);
        }
    }
}

void TestObdDrive::checkEngineLight()
{
    Harness h;
    // Two ECUs with the light on: five stored codes in the engine, one in the gearbox.
    h.options.car = *elm327::carNamed("codes");
    h.settings.duration = 12;
    QVERIFY(h.drive().start());
    h.run();
    const QByteArray init = h.inits().first();
    QVERIFY(init.contains(";%MIL%;\"Check Engine Light\";"));
    QVERIFY(init.contains(";%DTCCNT%;\"Stored Codes\";"));
    // Read at the start and every 5 s after, in those cycles only.
    const QByteArrayList data = h.feed.dataTexts();
    QCOMPARE(std::count_if(data.begin(), data.end(),
                           [](const QByteArray &text) { return text.contains("%MIL%"); }),
             3);
    // Six codes in all: five from the engine and one from the gearbox.
    QVERIFY(data.first().endsWith("%MIL%,1;%DTCCNT%,6;"));
    // The second cycle falls between readings and carries no code count.
    QVERIFY(!data[1].contains("%DTCCNT%"));
    // Said once, not at every reading.
    QCOMPARE(h.noticesContaining("the check-engine light is on, 6 stored codes: 'kavro-host dtc' "
                                 "tells what they are"),
             1);
}

// A misfire found 8 s after the adapter's power-on: the light's key turns from 0 to 1 once, with
// the stored code, and the driver is told once.
void TestObdDrive::lightComesOnDuringTheDrive()
{
    // The emulated car named "misfire".
    Harness h;
    h.options.car = *elm327::carNamed("misfire");
    h.settings.duration = 25;
    QVERIFY(h.drive().start());
    h.run();
    QByteArrayList lights;
    for (const QByteArray &data : h.feed.dataTexts()) {
        // Builds "%MIL%,x %DTCCNT%,y" from each packet that has a light reading. chopped(1) drops
        // the final ';', relying on %DTCCNT% being the packet's last item.
        const qsizetype at = data.indexOf("%MIL%,");
        if (at >= 0)
            lights.append(data.mid(at, data.indexOf(';', at) - at) + ' ' +
                          data.mid(data.indexOf("%DTCCNT%,")).chopped(1));
    }
    const QByteArray off = "%MIL%,0 %DTCCNT%,0";
    const QByteArray on = "%MIL%,1 %DTCCNT%,1";
    QVERIFY2(lights.size() >= 4, lights.join(" | "));
    QCOMPARE(lights.first(), off);
    QCOMPARE(lights.last(), on);
    const qsizetype firstOn = lights.indexOf(on);
    // All "off" readings come before the first "on", and none follow it, so the light never goes
    // back off once lit.
    QCOMPARE(lights.count(off), firstOn);
    QCOMPARE(lights.count(on), lights.size() - firstOn);
    // Only one notice mentions the light over the whole drive.
    QCOMPARE(h.noticesContaining("the check-engine light is on"), 1);
    QCOMPARE(h.noticesContaining("the check-engine light is on, 1 stored code: 'kavro-host dtc' "
                                 "tells what they are"),
             1);
}

// Every polling cycle counts as one, whether the car gave a value to send or not.
void TestObdDrive::cyclesWithoutValuesAreCounted_data()
{
    // An empty answer leaves the emulated car answering normally.
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("the car answers") << QByteArray();
    QTest::newRow("the adapter keeps answering CAN ERROR") << QByteArray("CAN ERROR");
}

void TestObdDrive::cyclesWithoutValuesAreCounted()
{
    QFETCH(QByteArray, answer);
    Harness h;
    QVERIFY(h.drive().start());
    if (!answer.isEmpty())
        h.port().adapter.answerNext(QByteArrayList(1000, answer));
    const StreamProgress done = h.run();
    QCOMPARE(done.packets, h.feed.dataTexts().size());
    // Cycles still advance without values, but the packet count follows only what was sent: every
    // cycle when the car answers, none on constant errors.
    QCOMPARE(done.packets, answer.isEmpty() ? h.drive().cycles() : 0);
    QVERIFY(h.drive().cycles() > 0);
}

QTEST_MAIN(TestObdDrive)
#include "tst_obddrive.moc"

void TestObdDrive::tellsItsState()
{
    using State = hostlink::HostStatus::State;
    // Statuses are checked here as text and state, in the order they were sent.
    Harness h;
    // The ignition off at the start, then the adapter pulled for a while.
    h.options.faults.unableToConnect = 1;
    h.settings.duration = 20;
    // Given the feed, the drive sends its status updates there as well.
    QVERIFY(h.drive().start(&h.feed));
    h.port().goneFrom = h.clock.now() + 2s;
    h.port().goneUntil = h.clock.now() + 5s;
    h.run();
    QList<std::pair<State, QByteArray>> told;
    for (const auto &[at, status] : std::as_const(h.feed.statuses)) {
        // Every status is sent with staleAfterSeconds at 0.
        QCOMPARE(status.staleAfterSeconds, 0);
        told.append({status.state, status.text});
    }
    const QList<std::pair<State, QByteArray>> expected{
        {State::Stopped, "opening the adapter"},
        {State::Stopped, "setting up the adapter"},
        {State::Stopped, "searching for the car's protocol"},
        {State::Stopped, "ignition off? the car does not answer"},
        {State::Stopped, "finding the car's PIDs"},
        {State::Live, "car back: reading 13 PIDs"},
        {State::Stopped, "adapter lost, retrying"},
        {State::Stopped, "setting up the adapter"},
        {State::Stopped, "searching for the car's protocol"},
        {State::Live, "adapter back: reading 13 PIDs"},
        {State::Stopped, "the drive is over"},
    };
    QCOMPARE(told, expected);
    // "live" comes with the first values after a wait, not before them.
    const auto back = h.feed.statuses[9].first;
    QVERIFY(std::any_of(
        h.feed.packets.begin(), h.feed.packets.end(), [&](const RecordingFeed::Packet &packet) {
            return packet.type == 1 && packet.at == back && packet.text.contains("%RPM%");
        }));
}
