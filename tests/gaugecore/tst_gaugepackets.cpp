/*
 * Tests GaugePacketHandler, which splits a data packet into ';'-separated "%KEY%,value" items,
 * routes each value to the instruments and labels bound in an InstrumentTable, and writes every
 * packet to a debug log. RecordingDashboard binds every row of gaugeTargets() to lambdas that
 * append one line per call, so a test compares the whole sequence of calls. Range errors arrive
 * through the handler's rangeError signal. Other tests check binding rules, which fail with
 * std::logic_error, log trimming, and the ages that host status messages turn on.
 */
#include "gaugepackets.h"

#include <QTest>

#include <algorithm>
#include <memory>

using namespace gaugecore;
using hostlink::HostPacket;

namespace {

// A dashboard that writes down everything the handling does to it, one line per call.
struct RecordingDashboard
{
    // Each row is bound by its feed. Sample and Rounded feeds are bound as integers, LabelOnly
    // rows get no instrument, and any other feed is bound as a float. A non-empty readout is also
    // bound as text.
    RecordingDashboard()
    {
        // The lambdas capture this, so the dashboard must stay where it was built and outlive any
        // handler using its table.
        const auto record = [this](QString line) { calls << line; };
        for (const GaugeTarget &row : gaugeTargets()) {
            // The names are converted once, and each lambda keeps its own copy by value.
            const QString instrument = QString::fromLatin1(row.instrument.toByteArray());
            const QString readout = QString::fromLatin1(row.readout.toByteArray());
            if (row.feed == Feed::Sample)
                table.bindInteger(row.instrument, [=](qint32 value) {
                    record(QStringLiteral("sample %1 %2").arg(instrument).arg(value));
                });
            else if (row.feed == Feed::Rounded)
                table.bindInteger(row.instrument, [=](qint32 position) {
                    record(QStringLiteral("int %1 %2").arg(instrument).arg(position));
                });
            else if (row.feed != Feed::LabelOnly)
                table.bindFloat(row.instrument, [=](double position) {
                    // Seventeen significant digits make an unrounded value such as 55.5
                    // distinguishable from a rounded one.
                    record(QStringLiteral("float %1 %2").arg(instrument).arg(position, 0, 'g', 17));
                });
            if (!row.readout.isEmpty())
                table.bindText(row.readout, [=](const QByteArray &text) {
                    record(QStringLiteral("text %1 %2").arg(readout, QString::fromLatin1(text)));
                });
        }
    }

    // A handler of packets that reports range errors here.
    std::unique_ptr<GaugePacketHandler> handler(DebugLog &log, char decimalSeparator)
    {
        // The lambda appends to this dashboard's errors, so the dashboard must outlive the
        // handler.
        auto made = std::make_unique<GaugePacketHandler>(table, log, decimalSeparator);
        QObject::connect(made.get(), &GaugePacketHandler::rangeError,
                         [this](const QString &message) { errors << message; });
        return made;
    }

    InstrumentTable table;
    QStringList calls;
    QStringList errors;
};

// Wraps text as a packet of the data type.
HostPacket data(const QByteArray &text)
{
    return {hostlink::ptData, text};
}

} // namespace

class tst_GaugePackets : public QObject
{
    Q_OBJECT
private slots:
    void dispatch_data();
    void dispatch();
    void userDecimalSeparator();
    void logsEveryPacketAndBadItem();
    void otherPacketTypes_data();
    void otherPacketTypes();
    void rangeErrors_data();
    void rangeErrors();
    void fieldCountLimits();
    void logIsEmptiedPastItsLimit();
    void bindingsAreChecked_data();
    void bindingsAreChecked();
    void ages_data();
    void ages();
    void hostStatusLine();
};

void tst_GaugePackets::dispatch_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("calls");
    // handle's return value, as these rows show: 1 when the last item read was good, -1 when it
    // was bad, and 0 when no item could be read.
    QTest::addColumn<int>("result");

    QTest::newRow("O2 sample and label")
        << QByteArray("%HO1%,450;") << QStringList{"sample o2sensor 450", "text nbl 450"} << 1;
    // Half to even: 640.5 goes to 640 for the sample, while the label shows the value as read,
    // without the rounding.
    QTest::newRow("O2 half to even")
        << QByteArray("%HO1%,640.5;") << QStringList{"sample o2sensor 640", "text nbl 640.5"} << 1;
    // 14.70 rounds to 15 for the sample, and the label drops the trailing zero.
    QTest::newRow("LC1 wideband") << QByteArray("%LC1AFR%,14.70;")
                                  << QStringList{"sample WBAFR 15", "text wbl 14.7"} << 1;
    QTest::newRow("PLX wideband, same scope and label")
        << QByteArray("%PLXAFR%,12.5;") << QStringList{"sample WBAFR 12", "text wbl 12.5"} << 1;
    QTest::newRow("gear") << QByteArray("%CGS%,3;") << QStringList{"text GearL 3"} << 1;
    QTest::newRow("fuel trim") << QByteArray("%LTF%,-2.30;") << QStringList{"text ltft -2.3"} << 1;
    // 80 reaches the meter unchanged; limiting it is left to the meter.
    QTest::newRow("spark passes 80 on, the meter clamps")
        << QByteArray("%SPK%,80;") << QStringList{"int Spark 80"} << 1;
    QTest::newRow("spark halves to even")
        << QByteArray("%SPK%,27.5;%SPK%,26.5;") << QStringList{"int Spark 28", "int Spark 26"} << 1;
    QTest::newRow("volts") << QByteArray("%IGV%,14.1;") << QStringList{"int volts 14"} << 1;
    QTest::newRow("mph unrounded")
        << QByteArray("%MPH%,55.5;") << QStringList{"float mph 55.5"} << 1;
    // Half to even again: 2.5 goes to 2.
    QTest::newRow("knock") << QByteArray("%KRS%,2.5;") << QStringList{"int KR 2"} << 1;
    QTest::newRow("throttle") << QByteArray("%TPS%,22;") << QStringList{"int TPS 22"} << 1;
    // A float feed is still rounded half to even: 2500.5 goes to 2500 and 2501.5 goes to 2502.
    QTest::newRow("rpm 2500.5 to 2500")
        << QByteArray("%RPM%,2500.5;") << QStringList{"float RPM 2500"} << 1;
    QTest::newRow("rpm 2501.5 to 2502")
        << QByteArray("%RPM%,2501.5;") << QStringList{"float RPM 2502"} << 1;
    // A float feed has no 32-bit limit, so 3e9 goes through.
    QTest::newRow("rpm beyond 32 bits")
        << QByteArray("%RPM%,3e9;") << QStringList{"float RPM 3000000000"} << 1;
    QTest::newRow("maf rounded") << QByteArray("%MAF%,4200.4;") << QStringList{"float maf 4200"}
                                 << 1;
    // An integer feed past qint32 fails the item and makes no call.
    QTest::newRow("spark beyond 32 bits fails")
        << QByteArray("%SPK%,2147483648;") << QStringList{} << -1;
    // The failing sample also stops its label: no text call is made.
    QTest::newRow("O2 beyond 32 bits fails before its label")
        << QByteArray("%HO1%,-3e9;") << QStringList{} << -1;
    // 2147483647.4 rounds down into range.
    QTest::newRow("32-bit edge") << QByteArray("%KRS%,2147483647.4;")
                                 << QStringList{"int KR 2147483647"} << 1;
    // Unknown keys are skipped without counting as bad.
    QTest::newRow("unknown key") << QByteArray("%ECT%,90;") << QStringList{} << 1;
    QTest::newRow("keys are case-sensitive") << QByteArray("%rpm%,900;") << QStringList{} << 1;
    QTest::newRow("not a number") << QByteArray("%RPM%,abc;") << QStringList{} << -1;
    QTest::newRow("last complete item fails")
        << QByteArray("%MPH%,10;%RPM%,abc;") << QStringList{"float mph 10"} << -1;
    QTest::newRow("a failure does not stop later items")
        << QByteArray("%RPM%,abc;%MPH%,10;") << QStringList{"float mph 10"} << 1;
    // "junk" has no comma, so reading stops there and the RPM item after it is never seen.
    QTest::newRow("an item without comma ends the packet")
        << QByteArray("%MPH%,10;junk;%RPM%,100;") << QStringList{"float mph 10"} << 1;
    // With no item read at all, the result is 0.
    QTest::newRow("first item without comma") << QByteArray("junk;%MPH%,10;") << QStringList{} << 0;
    QTest::newRow("no trailing delimiter")
        << QByteArray("%TPS%,5;%TPS%,6") << QStringList{"int TPS 5", "int TPS 6"} << 1;
    // Only the first comma splits; "1,5" is then not a number.
    QTest::newRow("value keeps its further commas")
        << QByteArray("%LTF%,1,5;") << QStringList{} << -1;
    QTest::newRow("empty name") << QByteArray(",5;") << QStringList{} << 1;
    // Surrounding quotes are stripped before the item is read.
    QTest::newRow("quoted item") << QByteArray("\"%MPH%,12\";") << QStringList{"float mph 12"} << 1;
    // 254 x's put the comma at the 255th byte, the last position accepted.
    QTest::newRow("comma at position 255")
        << QByteArray(QByteArray(254, 'x') + ",1;%TPS%,7;") << QStringList{"int TPS 7"} << 1;
    QTest::newRow("comma at position 256 fails the item")
        << QByteArray(QByteArray(255, 'x') + ",1;") << QStringList{} << -1;
}

void tst_GaugePackets::dispatch()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, calls);
    QFETCH(int, result);

    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, '.');
    // Handling the packet must make exactly the row's calls and raise no range error.
    QCOMPARE(handler->handle(data(text)), result);
    QCOMPARE(panel.calls, calls);
    QVERIFY(panel.errors.isEmpty());
}

void tst_GaugePackets::userDecimalSeparator()
{
    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, ',');
    // With ',' as the separator, the label text keeps the user's form ("-2,5") while the
    // instruments get 55.5 and 2500 after rounding.
    QCOMPARE(handler->handle(data("%LTF%,-2,50;%MPH%,55,5;%RPM%,2500,5;")), 1);
    QCOMPARE(panel.calls, (QStringList{"text ltft -2,5", "float mph 55.5", "float RPM 2500"}));
    // Under this separator, '.' no longer reads as a decimal point.
    QCOMPARE(handler->handle(data("%MPH%,55.5;")), -1);
}

void tst_GaugePackets::logsEveryPacketAndBadItem()
{
    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, '.');
    // The trailing ';' adds an empty fourth field, which is logged as PID Data[3].
    const QByteArray text = "%MPH%,47.5;%RPM%,x1;" + QByteArray(255, 'y') + ",2;";
    QCOMPARE(handler->handle(data(text)), -1);
    // Every field is logged first and the bad items after. A bad value is logged alone ("x1"),
    // while an item whose comma is too far in is logged whole.
    const QByteArrayList expected{
        "Kavro Scanner Gauges Debugger",
        "",
        "Incoming Packet : " + text,
        "PID Data[0] = %MPH%,47.5",
        "PID Data[1] = %RPM%,x1",
        "PID Data[2] = " + QByteArray(255, 'y') + ",2",
        "PID Data[3] = ",
        "Bad or Invalid Packet : x1",
        "Bad or Invalid Packet : " + QByteArray(255, 'y') + ",2",
    };
    QCOMPARE(log.lines(), expected);
}

void tst_GaugePackets::otherPacketTypes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<int>("result");
    // Only init answers 1. Every other type returns 0 without touching the dashboard or the log.
    QTest::newRow("init") << quint32(hostlink::ptInit) << 1;
    QTest::newRow("parameter") << quint32(hostlink::ptParameter) << 0;
    QTest::newRow("save") << quint32(hostlink::ptSave) << 0;
    QTest::newRow("two") << 2u << 0;
    QTest::newRow("largest 32-bit type") << 2147483647u << 0;
}

void tst_GaugePackets::otherPacketTypes()
{
    QFETCH(quint32, type);
    QFETCH(int, result);
    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, '.');
    const QByteArrayList before = log.lines();
    QCOMPARE(handler->handle({type, "3;%MPH%,10;%RPM%,100;"}), result);
    QVERIFY(panel.calls.isEmpty());
    QVERIFY(panel.errors.isEmpty());
    QCOMPARE(log.lines(), before);
}

void tst_GaugePackets::rangeErrors_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("logged");

    QByteArray items;
    for (int i = 0; i < 300; ++i)
        items += "%MPH%,1;";
    // Types above 2147483647 fail before anything is logged.
    QTest::newRow("type above 2147483647")
        << 2147483648u << QByteArray("%MPH%,10;") << QByteArrayList{};
    QTest::newRow("largest type") << 4294967295u << QByteArray("%MPH%,10;") << QByteArrayList{};
    // 300 items, like empty or blank text, get as far as the Incoming line.
    QTest::newRow("300 items") << 1u << items << QByteArrayList{"Incoming Packet : " + items};
    QTest::newRow("empty text") << 1u << QByteArray() << QByteArrayList{"Incoming Packet : "};
    QTest::newRow("blanks only") << 1u << QByteArray(" \t ")
                                 << QByteArrayList{"Incoming Packet :  \t "};
}

void tst_GaugePackets::rangeErrors()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, logged);

    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, '.');
    // A range error returns 0, emits a single message and makes no call.
    QCOMPARE(handler->handle({type, text}), 0);
    QCOMPARE(panel.errors, QStringList{"Range check error"});
    QVERIFY(panel.calls.isEmpty());
    // mid(2) skips the two header lines at the top of the log.
    QCOMPARE(log.lines().mid(2), logged);

    // The handling goes on with the next packet.
    QCOMPARE(handler->handle(data("%MPH%,10;")), 1);
    QCOMPARE(panel.calls, QStringList{"float mph 10"});
    QCOMPARE(panel.errors.size(), 1);
}

void tst_GaugePackets::fieldCountLimits()
{
    RecordingDashboard panel;
    PacketLog log;
    const auto handler = panel.handler(log, '.');
    QByteArray text;
    for (int i = 0; i < 255; ++i)
        text += "%TPS%,1;";
    // 255 items and the empty field after the last ';'
    QCOMPARE(handler->handle(data(text)), 1);
    QCOMPARE(panel.calls.size(), 255);
    QVERIFY(panel.errors.isEmpty());
    QCOMPARE(log.lines().last(), QByteArray("PID Data[255] = "));

    // One more item refuses the whole packet before any item is dispatched, so the call count
    // stays at 255.
    QCOMPARE(handler->handle(data(text + "%TPS%,1;")), 0);
    QCOMPARE(panel.errors, QStringList{"Range check error"});
    QCOMPARE(panel.calls.size(), 255);
}

void tst_GaugePackets::logIsEmptiedPastItsLimit()
{
    RecordingDashboard panel;
    PacketLog log;
    // Fills the log to one line below its limit before the handler writes anything.
    while (log.size() < PacketLog::Bounds.maxLines - 1)
        log.append({"filler"});
    const auto handler = panel.handler(log, '.');
    // "Incoming" makes 5000 lines, item 0 the 5001st: the log is emptied after it, and goes on
    // with item 1 and the bad item.
    QCOMPARE(handler->handle(data("%MPH%,1;%RPM%,x;")), -1);
    // Nothing from before the emptying survives, not even the header.
    QCOMPARE(log.lines(), (QByteArrayList{"PID Data[1] = %RPM%,x",
                                          "PID Data[2] = ", "Bad or Invalid Packet : x"}));
    QCOMPARE(log.size(), 3);
}

void tst_GaugePackets::bindingsAreChecked_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("rebound");
    // Chooses whether the rebind is tried as a float or as an integer binding.
    QTest::addColumn<bool>("asFloat");
    // A name no row gives, or a name bound for the wrong kind of value: refused at once.
    QTest::newRow("unknown instrument") << QByteArray() << QByteArray("coolant") << false;
    QTest::newRow("dial bound for integers") << QByteArray() << QByteArray("RPM") << false;
    QTest::newRow("meter bound for floats") << QByteArray() << QByteArray("Spark") << true;
    QTest::newRow("label bound as instrument") << QByteArray() << QByteArray("nbl") << false;
    // An instrument or label left without input: the handler refuses the table.
    QTest::newRow("scope left") << QByteArray("WBAFR") << QByteArray() << false;
    QTest::newRow("label left") << QByteArray("GearL") << QByteArray() << false;
}

void tst_GaugePackets::bindingsAreChecked()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, rebound);
    QFETCH(bool, asFloat);

    InstrumentTable table;
    for (const GaugeTarget &row : gaugeTargets()) {
        // Binds each row with its proper kind, except the name the row leaves out.
        if (row.feed != Feed::LabelOnly && row.instrument != left) {
            if (feedsIntegers(row.feed))
                table.bindInteger(row.instrument, [](qint32) {});
            else
                table.bindFloat(row.instrument, [](double) {});
        }
        if (!row.readout.isEmpty() && row.readout != left)
            table.bindText(row.readout, [](const QByteArray &) {});
    }
    PacketLog log;
    if (!rebound.isEmpty()) {
        // With everything bound, a bad extra bind throws, and the table stays usable: a handler
        // built on it still works.
        QVERIFY(table.unbound().isEmpty());
        if (asFloat)
            QVERIFY_THROWS_EXCEPTION(std::logic_error, table.bindFloat(rebound, [](double) {}));
        else
            QVERIFY_THROWS_EXCEPTION(std::logic_error, table.bindInteger(rebound, [](qint32) {}));
        GaugePacketHandler handler(table, log, '.');
        QCOMPARE(handler.handle(data("%RPM%,900;")), 1);
        return;
    }
    // unbound names the one instrument or label left without input, and the handler's constructor
    // throws.
    QCOMPARE(table.unbound(), QByteArrayView(left));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, GaugePacketHandler(table, log, '.'));
}

// Each row plays steps on a dashboard at a clock the steps move, then checks the ages of parts:
//   data TEXT / init / status PAYLOAD / wait MS / user SECONDS
void tst_GaugePackets::ages_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("ages");

    QTest::newRow("no status: all fresh") << QStringList{"data %RPM%,900;", "user 1", "wait 5000"}
                                          << QStringList{"RPM fresh", "mph fresh", "ltft fresh"};
    // The payload is read as state;seconds;text. Once a status arrives, parts never fed are
    // missing.
    QTest::newRow("status: the parts never fed are missing")
        << QStringList{"status live;0;x", "data %RPM%,900;%LTF%,2;"}
        << QStringList{"RPM fresh", "ltft fresh", "mph missing", "GearL missing"};
    // A stopped host makes the parts already fed old.
    QTest::newRow("host stopped") << QStringList{"data %RPM%,900;", "status stopped;0;x"}
                                  << QStringList{"RPM old"};
    QTest::newRow("renewed after the stop")
        << QStringList{"data %RPM%,900;%MPH%,5;", "status stopped;0;x", "data %RPM%,800;"}
        << QStringList{"RPM fresh", "mph old"};
    // A stale time of 1 s: mph was last fed 1000 ms ago and is old, while RPM, renewed at 600, is
    // 400 ms old and fresh.
    QTest::newRow("stale time") << QStringList{"status live;1;x", "data %RPM%,900;%MPH%,5;",
                                               "wait 600", "data %RPM%,1;", "wait 400"}
                                << QStringList{"RPM fresh", "mph old"};
    // The user's 0 overrides the host's 1, and RPM is still fresh after 5000 ms.
    QTest::newRow("user's stale time wins")
        << QStringList{"user 0", "status live;1;x", "data %RPM%,900;", "wait 5000"}
        << QStringList{"RPM fresh"};
    // One key renews both its instrument and its label; the other sensor's parts stay missing.
    QTest::newRow("a key feeds its instrument and its label")
        << QStringList{"status live;0;x", "data %PLXAFR%,14.7;"}
        << QStringList{"WBAFR fresh", "wbl fresh", "o2sensor missing", "nbl missing"};
    QTest::newRow("an unreadable value renews nothing")
        << QStringList{"status live;0;x", "data %RPM%,fast;"} << QStringList{"RPM missing"};
    // An init packet sets every part back to missing.
    QTest::newRow("INIT starts over")
        << QStringList{"status live;0;x", "data %RPM%,900;", "init"} << QStringList{"RPM missing"};
}

void tst_GaugePackets::ages()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, ages);
    RecordingDashboard dashboard;
    DebugLog log(PacketLog::Bounds);
    const auto handler = dashboard.handler(log, '.');
    qint64 now = 0;
    // The clock reads now, so wait steps move time without sleeping.
    handler->ages().setClock([&now] { return now; });
    for (const QString &step : std::as_const(steps)) {
        // The word runs up to the first blank, and the rest is passed on as Latin-1.
        const qsizetype blank = step.indexOf(' ');
        const QString word = step.left(blank);
        const QByteArray rest = blank < 0 ? QByteArray() : step.mid(blank + 1).toLatin1();
        if (word == "data")
            handler->handle(data(rest));
        else if (word == "init")
            QCOMPARE(handler->handle({hostlink::ptInit, "1;%RPM%;rpm;1;"}), 1);
        else if (word == "status")
            QCOMPARE(handler->handleMessage(hostlink::WM_HOSTSTATUS, rest), 1);
        else if (word == "wait")
            now += rest.toLongLong();
        else if (word == "user")
            handler->ages().setStaleAfter(rest.toInt());
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    // The age converted to an int indexes this array, so the enum must run fresh, old, missing.
    const char *const names[] = {"fresh", "old", "missing"};
    const auto &parts = handler->ages().parts();
    for (const QString &expected : std::as_const(ages)) {
        const QByteArray name = expected.section(' ', 0, 0).toLatin1();
        const auto part = std::find(parts.begin(), parts.end(), QByteArrayView(name));
        QVERIFY2(part != parts.end(), name.constData());
        // A part's position in parts is the index that age takes.
        const auto age = handler->ages().age(std::size_t(part - parts.begin()));
        QCOMPARE(name + ' ' + names[int(age)], expected.toLatin1());
    }
}

void tst_GaugePackets::hostStatusLine()
{
    RecordingDashboard dashboard;
    DebugLog log(PacketLog::Bounds);
    const auto handler = dashboard.handler(log, '.');
    QStringList lines;
    connect(handler.get(), &GaugePacketHandler::hostStatus,
            [&lines](const QString &line) { lines << line; });
    // WM_CHECKINGON returns 0 here.
    QCOMPARE(handler->handleMessage(hostlink::WM_CHECKINGON, {}), 0);
    // A status without its ';' fields returns 0 and leaves age tracking off.
    QCOMPARE(handler->handleMessage(hostlink::WM_HOSTSTATUS, "sleeping"), 0);
    QVERIFY(!handler->ages().active());
    // A full status returns 1, emits one line that starts with its text followed by " (", and
    // turns tracking on.
    QCOMPARE(handler->handleMessage(hostlink::WM_HOSTSTATUS, "stopped;0;ignition off?"), 1);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("ignition off? ("), qPrintable(lines[0]));
    QVERIFY(handler->ages().active());
}

QTEST_MAIN(tst_GaugePackets)
#include "tst_gaugepackets.moc"
