/*
 * Drives a Poller against the port harness's emulated ELM327 adapter and car, then checks what it
 * sends, reports and reads. Each test sets the harness's options, faults or settings, calls
 * start() to open and set up the adapter, and then usually calls run() to poll until the duration
 * ends. The Harness struct gathers the poller's events, stage messages, notices and readings, and
 * the tests compare them with fixed expectations. fullCycle() and fastCycle() hold the values
 * expected in a cycle that reads the slow PIDs and in one that skips them.
 */
#include "harness.h"

#include <QTest>

using namespace obd;
using namespace std::chrono_literals;

namespace {

// A poller on the harness's port, its events and readings kept.
struct Harness : PortHarness
{
    // Builds the poller on first use, so a test can change settings, options or the opener
    // beforehand. Its event callback keeps every event in order, puts Stage messages in stages,
    // and puts any other non-empty message in notices.
    Poller &poller()
    {
        if (!poller_)
            poller_ =
                std::make_unique<Poller>(settings, linkOpener(), clock, [this](const Event &event) {
                    events.append(event);
                    if (event.kind == Event::Kind::Stage)
                        stages.append(event.message);
                    else if (!event.message.isEmpty())
                        notices.append(event.message);
                });
        return *poller_;
    }

    // Each Reading that the poller hands back during the run is kept in readings, in order.
    void run()
    {
        poller().run([this](const Reading &read) { readings.append(read); });
    }

    // Counts the kept events of one kind across start() and run() together.
    qsizetype eventsOf(Event::Kind kind) const
    {
        return std::count_if(events.begin(), events.end(),
                             [kind](const Event &event) { return event.kind == kind; });
    }

    // Every event the poller has given since it was built, stages included.
    QList<Event> events;
    // Stage messages only, in the order they came.
    QByteArrayList stages;
    // One entry for each cycle that the run delivered.
    QList<Reading> readings;

private:
    std::unique_ptr<Poller> poller_;
};

// Expected values for a cycle that reads all thirteen PIDs. The map is built once and returned by
// reference.
const QMap<quint8, double> &fullCycle()
{
    static const QMap<quint8, double> values{
        {0x04, 51.0 * 100 / 255},
        {0x05, 90},
        {0x0C, 1726},
        {0x0D, 100},
        {0x0E, 14},
        {0x0F, 30},
        {0x10, 25.71},
        {0x11, 128.0 * 100 / 255},
        {0x14, 90.0 / 200},
        {0x24, 1},
        {0x2F, 128.0 * 100 / 255},
        {0x42, 14.1},
        {0xA4, 3},
    };
    return values;
}

// Removes the three slow PIDs, leaving the ten fast ones that a cycle without the slow PIDs should
// read.
QMap<quint8, double> fastCycle()
{
    QMap<quint8, double> values = fullCycle();
    for (const int slow : {0x05, 0x0F, 0x2F})
        values.remove(quint8(slow));
    return values;
}

} // namespace

// Each _data slot fills the rows for the slot of the same name, and QTest runs the private slots
// in the order they are declared.
class TestObdPoller : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCar_data();
    void readsTheCar();
    void slowPidsEveryFewCycles();
    void probesTheSerialSpeed();
    void ignitionOffAtTheStart();
    void noDataDropsThePid();
    void adapterErrorsAreAskedAgain();
    void emptyAnswerIsNamed();
    void lostAdapterIsSetUpAgain();
    void notAnElm327_data();
    void notAnElm327();
    void spoiltSettingIsMadeAgain();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void chosenPidsAndProtocol();
    void adapterVoltageInRange_data();
    void adapterKeepsFailing_data();
    void adapterKeepsFailing();
    void adapterVoltageInRange();
    void durationEndingMidAnswerIsNoLoss();
    void asksLessOfTheAdapter_data();
    void asksLessOfTheAdapter();
    void protocolOutlivesTheAdapter();
    void slowLink_data();
    void slowLink();
};

// perRequest is the largest number of PIDs the poller should put in one request: six on CAN and
// one on the K-line car.
void TestObdPoller::readsTheCar_data()
{
    QTest::addColumn<bool>("can");
    QTest::addColumn<bool>("echoStuck");
    QTest::addColumn<bool>("noHeaders");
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

void TestObdPoller::readsTheCar()
{
    QFETCH(bool, can);
    QFETCH(bool, echoStuck);
    QFETCH(bool, noHeaders);
    QFETCH(QByteArray, identity);
    QFETCH(int, perRequest);
    Harness h;
    h.options = emulatedCar(can ? elm327::Bus::Can11 : elm327::Bus::Iso9141, testCarPids());
    h.options.echoStuck = echoStuck;
    h.options.noHeaders = noHeaders;
    h.options.id = identity;
    QVERIFY(h.poller().start());
    const QByteArray protocol = can ? "ISO 15765-4 (CAN 11/500)" : "ISO 9141-2";
    // The first notice reports the identity, port, probed baud, protocol and battery voltage, for
    // example "ELM327 v1.5 on /dev/ttyUSB0 at 38400 baud: ISO 9141-2, 12.6 V".
    QCOMPARE(h.notices.first(),
             identity + " on /dev/ttyUSB0 at 38400 baud: " + protocol + ", 12.6 V");
    QCOMPARE(h.stages,
             QByteArrayList({"opening the adapter", "setting up the adapter",
                             "searching for the car's protocol", "finding the car's PIDs"}));
    QCOMPARE(h.poller().multiPid(), perRequest > 1);
    QCOMPARE(h.poller().pids().size(), qsizetype(testCarPids().size()));
    // The set-up commands must all have been sent, whichever clone quirk the row enables.
    for (const QByteArray command : {"ATZ", "ATE0", "ATL0", "ATS0", "ATH1", "ATAT1", "ATSP0"})
        QVERIFY2(h.port().commands.contains(command), command);

    h.run();
    QVERIFY(!h.poller().stopped());
    // More than eight cycles makes the count below take in at least two cycles that read the slow
    // PIDs.
    QVERIFY(h.readings.size() > 8);
    QCOMPARE(h.readings[0].values, fullCycle());
    QCOMPARE(h.readings[1].values, fastCycle());
    // The car gives PID 42: the adapter's voltage is not read.
    QVERIFY(!h.poller().readsAdapterVoltage());
    QVERIFY(!h.readings[0].adapterVolts);
    qsizetype most = 0;
    // The longest request seen shows whether the poller grouped PIDs (six at most) or asked one at
    // a time.
    for (const QList<quint8> &asked : h.requests())
        most = std::max(most, asked.size());
    QCOMPARE(most, qsizetype(perRequest));
    // Ten fast PIDs in each cycle, three slow ones in every eighth.
    const qint64 cycles = h.readings.size();
    // For example, 9 cycles give 10 × 9 + 3 × ((9 + 7) / 8) = 90 + 6 = 96 PIDs, with the slow
    // three read in cycles 0 and 8.
    QCOMPARE(h.poller().pidsRead(), 10 * cycles + 3 * ((cycles + 7) / 8));
}

void TestObdPoller::slowPidsEveryFewCycles()
{
    Harness h;
    QVERIFY(h.poller().start());
    h.run();
    qsizetype coolant = 0;
    qsizetype rpm = 0;
    for (const QList<quint8> &asked : h.requests()) {
        coolant += asked.count(0x05);
        rpm += asked.count(0x0C);
    }
    const qsizetype cycles = h.readings.size();
    // Every cycle, once more as the poller tries several PIDs in a request, and once in the
    // cycle the end of the duration cuts short.
    QCOMPARE(rpm, cycles + 2);
    // (cycles + SlowEvery) / SlowEvery equals cycles / SlowEvery + 1, rounded down. It counts
    // cycle 0, every SlowEvery-th cycle after it, and the cut-short cycle when that cycle falls on
    // a slow turn.
    QCOMPARE(coolant, (cycles + Poller::SlowEvery) / Poller::SlowEvery);
    // The adapter's voltage is asked for once, for the report at the start: the car gives PID 42.
    QCOMPARE(h.port().commands.count("ATRV"), 1);
}

void TestObdPoller::probesTheSerialSpeed()
{
    Harness h;
    h.port().answerBaud = 115200;
    QVERIFY(h.poller().start());
    // Speeds are tried in this order, and probing stops at the first one the adapter answers.
    QCOMPARE(h.port().openedBauds, (QList<int>{38400, 9600, 115200}));
    QVERIFY(h.notices.first().contains(" at 115200 baud: "));
}

void TestObdPoller::ignitionOffAtTheStart()
{
    Harness h;
    // Clears the duration setting for this test, which only calls start().
    h.settings.duration.reset();
    // The car answers UNABLE TO CONNECT three times before it replies, and at one retry every 5 s,
    // start() has to wait at least 3 × 5 s = 15 s on the harness's clock.
    h.options.faults.unableToConnect = 3;
    const Instant begin = h.clock.now();
    QVERIFY(h.poller().start());
    QCOMPARE(h.eventsOf(Event::Kind::CarSilent), 1);
    QCOMPARE(h.noticesContaining("the car does not answer (UNABLE TO CONNECT): is the ignition "
                                 "on? Trying again every 5 seconds"),
             1);
    QCOMPARE(h.eventsOf(Event::Kind::CarBack), 1);
    QCOMPARE(h.noticesContaining("the car answers again"), 1);
    QVERIFY(h.clock.now() - begin >= 15s);
    // No voltage is told while the poller starts: nothing is shown yet.
    QCOMPARE(h.eventsOf(Event::Kind::Voltage), 0);
}

void TestObdPoller::noDataDropsThePid()
{
    Harness h;
    // Makes the car answer NO DATA to PID 0x11 whenever it is asked.
    h.options.faults.noData = {0x11};
    QVERIFY(h.poller().start());
    h.run();
    QCOMPARE(h.eventsOf(Event::Kind::PidDropped), 1);
    const auto dropped = std::find_if(h.events.begin(), h.events.end(), [](const Event &event) {
        return event.kind == Event::Kind::PidDropped;
    });
    QCOMPARE(dropped->pid, quint8(0x11));
    qsizetype asked = 0;
    for (const QList<quint8> &pids : h.requests())
        asked += pids.count(0x11);
    // PID 0x11 is asked for three times in all and never again once it has been dropped. The other
    // PIDs keep their values.
    QCOMPARE(asked, 3);
    for (const Reading &read : h.readings) {
        QVERIFY(!read.values.contains(0x11));
        QCOMPARE(read.values.value(0x0C), 1726.0);
    }
}

void TestObdPoller::adapterErrorsAreAskedAgain()
{
    Harness h;
    QVERIFY(h.poller().start());
    // Queues error answers ahead of the emulator's normal replies. Each one is still followed by
    // full and fast cycles, so every failed request must have been asked again.
    h.port().adapter.answerNext({"?", "", "STOPPED", "", "BUFFER FULL", "", "CAN ERROR", "",
                                 "7E8 04 41 0C 1#", "", "BUS INIT: ...ERROR", ""});
    h.run();
    QCOMPARE(h.readings[0].values, fullCycle());
    QCOMPARE(h.readings[1].values, fastCycle());
    for (const QByteArray said :
         {"'?'", "'STOPPED'", "'BUFFER FULL'", "'CAN ERROR'", "'BUS INIT: ...ERROR'"})
        QCOMPARE(h.noticesContaining("the adapter answered " + said), 1);
    // The truncated frame "7E8 04 41 0C 1#" is reported as unreadable rather than quoted as an
    // error answer.
    QCOMPARE(h.noticesContaining("an unreadable answer to"), 1);
}

void TestObdPoller::emptyAnswerIsNamed()
{
    Harness h;
    QVERIFY(h.poller().start());
    // A reply of only a space must be reported as an empty answer, not quoted as ('').
    h.port().adapter.answerNext({" "});
    h.run();
    QCOMPARE(h.noticesContaining("an empty answer to 01"), 1);
    QCOMPARE(h.noticesContaining("('')"), 0);
}

void TestObdPoller::lostAdapterIsSetUpAgain()
{
    Harness h;
    QVERIFY(h.poller().start());
    // The port fails from 2 s to 5 s after now. ATZ appears twice: once at start() and once when
    // the adapter is set up again after it comes back.
    h.port().goneFrom = h.clock.now() + 2s;
    h.port().goneUntil = h.clock.now() + 5s;
    h.run();
    QCOMPARE(h.eventsOf(Event::Kind::AdapterLost), 1);
    QCOMPARE(h.noticesContaining("lost the adapter on /dev/ttyUSB0 (Input/output error); trying "
                                 "again every second"),
             1);
    QCOMPARE(h.eventsOf(Event::Kind::AdapterBack), 1);
    QCOMPARE(h.noticesContaining("the adapter on /dev/ttyUSB0 is back: ISO 15765-4 (CAN 11/500)"),
             1);
    QCOMPARE(h.port().commands.count("ATZ"), 2);
    // The readings go on after it.
    const QMap<quint8, double> last = h.readings.last().values;
    QVERIFY(last == fastCycle() || last == fullCycle());
}

void TestObdPoller::notAnElm327_data()
{
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<QByteArray>("foreign");
    QTest::addColumn<QByteArray>("said");

    // Random bytes, each shown as a \x escape or as itself.
    QTest::newRow("garbage") << true << QByteArray() << QByteArray("'(\\\\x[0-9a-f]{2}|[ -~])+'");
    QTest::newRow("a modem") << false << QByteArray("ERROR") << QByteArray("'ERROR'");
}

void TestObdPoller::notAnElm327()
{
    QFETCH(bool, garbage);
    QFETCH(QByteArray, foreign);
    QFETCH(QByteArray, said);
    Harness h;
    h.options.faults.garbage = garbage;
    h.port().foreign = foreign;
    try {
        h.poller().start();
        QFAIL("a device that is no ELM327 was taken for one");
    } catch (const AdapterError &error) {
        const QRegularExpression message(
            "^/dev/ttyUSB0 is not an ELM327 adapter: it answers ATI with " + said +
            " at any of 38400, 9600, 115200, 230400 and 500000 baud$");
        QVERIFY2(message.match(error.what()).hasMatch(), error.what());
    }
    QCOMPARE(h.port().openedBauds, (QList<int>{38400, 9600, 115200, 230400, 500000}));
}

void TestObdPoller::spoiltSettingIsMadeAgain()
{
    Harness h;
    // Each of these commands is spoilt once, so each must be sent a second time during start().
    // Polling then reads normally.
    h.port().spoilt = {"ATH1", "ATS0"};
    QVERIFY(h.poller().start());
    QCOMPARE(h.port().commands.count("ATH1"), 2);
    QCOMPARE(h.port().commands.count("ATS0"), 2);
    h.run();
    QCOMPARE(h.readings.first().values, fullCycle());
}

void TestObdPoller::portCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("port");
    // The kind is stored as an int in the row and cast back to LinkError::Kind in the opener.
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

void TestObdPoller::portCannotBeOpened()
{
    QFETCH(QByteArray, port);
    QFETCH(int, kind);
    QFETCH(QByteArray, message);
    Harness h;
    h.settings.port = port;
    const char *const reasons[] = {"No such file or directory", "Permission denied"};
    // The opener throws on every attempt. The reason text depends on the kind, and on whether the
    // port names a tcp: address, so that it matches the row's message.
    h.opener = [&](int) -> std::unique_ptr<Link> {
        const auto k = LinkError::Kind(kind);
        throw LinkError(k, k == LinkError::Kind::Permission ? reasons[1]
                           : port.startsWith("tcp:")        ? "Connection refused"
                                                            : reasons[0]);
    };
    try {
        h.poller().start();
        QFAIL("started without a port");
    } catch (const AdapterError &error) {
        // The poller turns the LinkError into an AdapterError whose text adds a hint for the port
        // type, as given in each row.
        QCOMPARE(QByteArray(error.what()), message);
    }
}

void TestObdPoller::chosenPidsAndProtocol()
{
    Harness h;
    // The car lacks PID 0x5C, so it is left out with a notice, while 0x0C and 0x05 keep the order
    // in which they were asked for.
    h.settings.pids = QList<quint8>{0x0C, 0x5C, 0x05};
    h.settings.protocol = '6';
    QVERIFY(h.poller().start());
    QVERIFY(h.port().commands.contains("ATSP6"));
    QCOMPARE(h.noticesContaining("the car does not have PID 5C: left out"), 1);
    QCOMPARE(h.poller().pids(), (QList<quint8>{0x0C, 0x05}));
    // Without PID 42 the adapter's voltage is read with the slow PIDs.
    QVERIFY(h.poller().readsAdapterVoltage());
    h.run();
    // Cycle 0 reads the slow PID 0x05 and the adapter's voltage. Cycle 1 reads only 0x0C and has
    // no voltage.
    QCOMPARE(h.readings[0].values, (QMap<quint8, double>{{0x0C, 1726}, {0x05, 90}}));
    QCOMPARE(h.readings[0].adapterVolts, std::optional<double>(12.6));
    QCOMPARE(h.readings[1].values, (QMap<quint8, double>{{0x0C, 1726}}));
    QVERIFY(!h.readings[1].adapterVolts);
}

void TestObdPoller::adapterVoltageInRange_data()
{
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<std::optional<double>>("volts");
    QTest::newRow("car battery") << QByteArray("14.2V") << std::optional<double>(14.2);
    // Readings outside 0 to 60 V are dropped, both the huge magnitudes and those just past either
    // bound.
    QTest::newRow("1E308") << QByteArray("1E308V") << std::optional<double>();
    QTest::newRow("-1E308") << QByteArray("-1E308V") << std::optional<double>();
    QTest::newRow("above 60 V") << QByteArray("60.5V") << std::optional<double>();
    QTest::newRow("below 0 V") << QByteArray("-0.5V") << std::optional<double>();
}

void TestObdPoller::adapterVoltageInRange()
{
    QFETCH(QByteArray, reading);
    QFETCH(std::optional<double>, volts);
    Harness h;
    std::map<quint8, QByteArray> pids = testCarPids();
    // Taking PID 42 out of the emulated car makes the poller read the adapter's voltage itself.
    pids.erase(0x42);
    h.options = emulatedCar(elm327::Bus::Can11, pids);
    h.options.voltsText = reading;
    h.settings.duration = 20;
    QVERIFY(h.poller().start());
    QVERIFY(h.poller().readsAdapterVoltage());
    // The start notice ends with the voltage only when the reading is in range.
    QCOMPARE(h.notices.first().endsWith(", 14.2 V"), volts.has_value());
    h.port().adapter.ignitionOff(2);
    h.run();
    QVERIFY(h.eventsOf(Event::Kind::Voltage) > 0 || !volts);
    for (const Event &event : std::as_const(h.events)) {
        if (event.kind == Event::Kind::Voltage)
            QCOMPARE(event.volts, *volts);
    }
    qsizetype read = 0;
    for (const Reading &cycle : std::as_const(h.readings)) {
        if (cycle.adapterVolts) {
            QCOMPARE(cycle.adapterVolts, volts);
            ++read;
        }
    }
    // Readings carry a voltage exactly when the row's value is accepted, and a rejected one is
    // reported instead.
    QCOMPARE(read > 0, volts.has_value());
    QCOMPARE(h.noticesContaining("V at its plug, which no car has (0 to 60 V): the reading is not "
                                 "used") > 0,
             !volts);
}

void TestObdPoller::adapterKeepsFailing_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("told");
    QTest::newRow("CAN ERROR") << QByteArray("CAN ERROR")
                               << QByteArray("the adapter keeps answering 'CAN ERROR'; asking "
                                             "again every second");
    QTest::newRow("unreadable") << QByteArray("7E8 04 41 0C 1#")
                                << QByteArray("the adapter keeps answering '7E8 04 41 0C 1#'");
    QTest::newRow("another PID") << QByteArray("7E8 03 41 5C 64")
                                 << QByteArray("the car answers PID 5C to a request for 01");
}

void TestObdPoller::adapterKeepsFailing()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, told);
    Harness h;
    QVERIFY(h.poller().start());
    const qsizetype before = h.requests().size();
    // A thousand identical bad answers outlast the whole run, so no cycle ever gets a value.
    h.port().adapter.answerNext(QByteArrayList(1000, answer));
    // A busy loop would run on without the clock moving: it ends here, as a stop.
    h.clock.stopAfterWaits(100000);
    h.run();
    QVERIFY(!h.poller().stopped());
    QVERIFY(h.noticesContaining(told) > 0);
    // Without a pause the adapter would be asked some 200 times in 10 s.
    QVERIFY2(h.requests().size() - before < 100, QByteArray::number(h.requests().size()));
    for (const Reading &read : std::as_const(h.readings))
        QVERIFY(read.values.isEmpty());
}

void TestObdPoller::durationEndingMidAnswerIsNoLoss()
{
    Harness h;
    // An end between two whole milliseconds, while a slow answer is on its way.
    h.settings.duration = 3.0004;
    h.options.delayMs = 70;
    QVERIFY(h.poller().start());
    h.run();
    QCOMPARE(h.eventsOf(Event::Kind::AdapterLost), 0);
    QCOMPARE(h.noticesContaining("lost the adapter"), 0);
}

void TestObdPoller::asksLessOfTheAdapter_data()
{
    QTest::addColumn<bool>("refuseCounts");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QByteArray>("timer"); // the ATST sent, if any

    // The car answers in 120 ms: the timer is set to 260 ms, 65 steps of 4 ms.
    QTest::newRow("counts and timer") << false << false << QByteArray("ATST41");
    QTest::newRow("a chip that refuses counts") << true << false << QByteArray();
    QTest::newRow("plain requests") << false << true << QByteArray();
}

void TestObdPoller::asksLessOfTheAdapter()
{
    QFETCH(bool, refuseCounts);
    QFETCH(bool, plain);
    QFETCH(QByteArray, timer);
    // A K-line car, one PID a request, on an adapter that waits out its timer after the last
    // answer unless told how many to expect.
    const auto cyclesRead = [](bool refuse, bool plainRequests, QByteArrayList *commands) {
        Harness h;
        h.options = emulatedCar(elm327::Bus::Iso9141, testCarPids());
        h.options.delayMs = 120;
        h.options.answerWait = true;
        h.settings.duration = 60;
        h.options.refuseCounts = refuse;
        h.settings.plainRequests = plainRequests;
        if (!h.poller().start())
            return qsizetype(-1);
        h.run();
        for (const Reading &read : std::as_const(h.readings)) {
            if (read.values.isEmpty())
                return qsizetype(-1);
        }
        *commands = h.port().commands;
        return h.readings.size();
    };
    QByteArrayList commands;
    const qsizetype cycles = cyclesRead(refuseCounts, plain, &commands);
    QVERIFY(cycles > 0);
    // A counted request has an odd length: "010C" asks plainly and "010C1" adds a one-digit count
    // of expected answers.
    const auto counted = std::count_if(commands.begin(), commands.end(), [](const QByteArray &c) {
        return c.startsWith("01") && c.size() % 2 == 1;
    });
    const auto timers = std::count_if(commands.begin(), commands.end(),
                                      [](const QByteArray &c) { return c.startsWith("ATST"); });
    if (timer.isEmpty()) {
        QCOMPARE(timers, 0);
    } else {
        QVERIFY2(commands.contains(timer), commands.join(' '));
    }
    // A plain-request run sends no counts. A chip that refuses counts gets one counted request,
    // and after that the requests are plain.
    if (plain) {
        QCOMPARE(counted, 0);
    } else if (refuseCounts) {
        // Refused once, then asked without.
        QCOMPARE(counted, 1);
    } else {
        QVERIFY(counted > cycles);
        QByteArrayList plainCommands;
        const qsizetype plainCycles = cyclesRead(false, true, &plainCommands);
        // With counts the adapter stops waiting after the expected answer, so over the same 60 s
        // it manages more than twice the cycles of plain requests.
        QVERIFY2(cycles > 2 * plainCycles,
                 qPrintable(QString("%1 cycles against %2").arg(cycles).arg(plainCycles)));
    }
}

// The summary after a drive that lost its adapter for good still names what the car spoke.
void TestObdPoller::protocolOutlivesTheAdapter()
{
    Harness h;
    QVERIFY(h.poller().start());
    // goneUntil is never set, so the adapter stays lost, yet protocolName() still gives the
    // protocol found at start().
    h.port().goneFrom = h.clock.now() + 2s;
    h.run();
    QCOMPARE(h.eventsOf(Event::Kind::AdapterLost), 1);
    QCOMPARE(h.eventsOf(Event::Kind::AdapterBack), 0);
    QCOMPARE(h.poller().protocolName(), QByteArray("ISO 15765-4 (CAN 11/500)"));
}

// An ELM327 behind a link so slow that its answer to ATI is cut by the time limit is told as
// too slow, not as some other device; a link fast enough is read.
void TestObdPoller::slowLink_data()
{
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<QByteArray>("refusal");
    // At 10 bytes a second only part of the echoed ATI fits in 1 s, and the regex accepts any such
    // prefix between the quotes.
    QTest::newRow("10 bytes a second")
        << 10
        << QByteArray("^/dev/ttyUSB0 answers too slowly to be read: only 'ATI[^']*' of its "
                      "answer to ATI came within 1 s$");
    QTest::newRow("200 bytes a second") << 200 << QByteArray();
}

void TestObdPoller::slowLink()
{
    QFETCH(int, bytesPerSecond);
    QFETCH(QByteArray, refusal);
    Harness h;
    h.settings.baud = 38400;
    // The baud is fixed at 38400 while the link's speed is limited to the row's bytes per second.
    h.port().bytesPerSecond = bytesPerSecond;
    try {
        QVERIFY(h.poller().start());
        // A row with an empty refusal expects start() to succeed. Any other row expects an
        // AdapterError whose message matches the regex.
        QVERIFY2(refusal.isEmpty(), "a link too slow to read was taken");
    } catch (const AdapterError &error) {
        QVERIFY2(!refusal.isEmpty(), error.what());
        QVERIFY2(QRegularExpression(refusal).match(error.what()).hasMatch(), error.what());
    }
}

// QTEST_MAIN supplies the main() that runs the TestObdPoller slots.
QTEST_MAIN(TestObdPoller)
#include "tst_obdpoller.moc"
