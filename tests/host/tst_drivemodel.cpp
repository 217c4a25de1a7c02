/*
 * Checks the simulated drive that feeds the host's streaming: one seed yields the same packets
 * again, the INIT text names the PIDs in a fixed order that each DATA text repeats, and over two
 * simulated hours the model keeps values in the instruments' ranges, ties engine speed to road
 * speed and gear, and raises knock retard only under load. drive() runs a whole stream against a
 * FakeClock, which jumps to each deadline, so a minute of driving costs no real time; the other
 * tests step a DriveModel directly.
 */
#include "drivemodel.h"
#include "drivepids.h"
#include "fakeclock.h"
#include "stream.h"

#include "conversions.h"
#include "fields.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace hostcli;

namespace {

// Returns every packet the feed recorded, INIT first; at the default 20 per second, 60 seconds
// gives 1 + 1200 packets, as seedRepeatsTheDrive expects.
QList<RecordingFeed::Packet> drive(quint64 seed, double seconds, double rate = 20,
                                   int pids = int(drivePids().size()))
{
    FakeClock clock;
    RecordingFeed feed(clock);
    DriveSettings settings;
    settings.seed = seed;
    settings.rate = rate;
    settings.duration = seconds;
    settings.pids = pids;
    streamDrive(settings, '.', clock, feed);
    return feed.packets;
}

// The items of a DATA text as key and value.
QList<std::pair<QByteArray, double>> items(const QByteArray &dataText)
{
    QByteArrayList fields = hosttext::SplitDelimited(dataText);
    // A well-formed DATA text ends with its delimiter, so the split leaves an empty last field;
    // anything else yields no items.
    if (fields.isEmpty() || !fields.last().isEmpty())
        return {};
    fields.removeLast();
    QList<std::pair<QByteArray, double>> result;
    for (const QByteArray &field : std::as_const(fields)) {
        // The key is what precedes the first comma and the value what follows, read with '.' as
        // the decimal point: "%RPM%,800" gives ("%RPM%", 800).
        const qsizetype comma = field.indexOf(',');
        result.append({field.first(comma), hosttext::StrToFloat(field.sliced(comma + 1), '.')});
    }
    return result;
}

} // namespace

class tst_DriveModel : public QObject
{
    Q_OBJECT
private slots:
    void seedRepeatsTheDrive();
    void announcesThePids_data();
    void announcesThePids();
    void valuesStayInTheInstrumentsRanges();
    void engineSpeedFollowsRoadSpeedAndGear();
    void knockOnlyUnderLoad();
};

void tst_DriveModel::seedRepeatsTheDrive()
{
    const auto first = drive(42, 60);
    const auto again = drive(42, 60);
    const auto other = drive(43, 60);
    QCOMPARE(first.size(), 1 + 1200);
    QCOMPARE(again.size(), first.size());
    int differences = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        QCOMPARE(again[i].text, first[i].text);
        differences += other[i].text != first[i].text ? 1 : 0;
    }
    // Seed 43 must change more than 1000 of the 1201 texts, not just a few.
    QVERIFY2(differences > 1000, "another seed drives another drive");
}

void tst_DriveModel::announcesThePids_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("the dashboard's") << DashboardPidCount;
    QTest::newRow("some") << 18;
    QTest::newRow("all") << int(drivePids().size());
}

void tst_DriveModel::announcesThePids()
{
    QFETCH(int, count);
    const auto packets = drive(7, 1, 20, count);
    QCOMPARE(packets.first().type, 0u);

    const QByteArray init = packets.first().text;
    // The trimmed count stands before the first ';'; the rest is a key, a description containing a
    // space and a 1-based index for each PID, in drivePids() order.
    const qsizetype semicolon = init.indexOf(';');
    QCOMPARE(hosttext::StrToInt(hosttext::Trim(init.first(semicolon))), count);
    const QByteArrayList fields = hosttext::SplitDelimited(init.sliced(semicolon + 1));
    QVERIFY(fields.size() >= 3 * count);
    QByteArrayList keys;
    for (int k = 0; k < count; ++k) {
        keys.append(fields[3 * k]);
        QCOMPARE(fields[3 * k + 1], drivePids()[k].description);
        QVERIFY(fields[3 * k + 1].contains(' '));
        QCOMPARE(hosttext::StrToInt(fields[3 * k + 2]), k + 1);
    }
    const QByteArrayList dashboard{"%MPH%", "%RPM%", "%MAF%",    "%SPK%", "%KRS%", "%IGV%",
                                   "%TPS%", "%HO1%", "%LC1AFR%", "%LTF%", "%CGS%"};
    QCOMPARE(keys.first(DashboardPidCount), dashboard);

    // One second at 20 per second gives twenty DATA texts, each of which must carry exactly the
    // announced keys in the same order.
    for (const auto &packet : packets.sliced(1)) {
        QCOMPARE(packet.type, 1u);
        QByteArrayList dataKeys;
        for (const auto &[key, value] : items(packet.text))
            dataKeys.append(key);
        QCOMPARE(dataKeys, keys);
    }
}

void tst_DriveModel::valuesStayInTheInstrumentsRanges()
{
    struct Range
    {
        QByteArray key;
        double low, high;
        double seenLow = INFINITY, seenHigh = -INFINITY;
    };
    // In the order the drive announces them.
    QList<Range> ranges{
        {"%MPH%", 0, 160},   {"%RPM%", 0, 8000}, {"%MAF%", 0, 13000}, {"%SPK%", -50, 50},
        {"%KRS%", 0, 16},    {"%IGV%", 0, 20},   {"%TPS%", 0, 100},   {"%HO1%", 0, 1200},
        {"%LC1AFR%", 0, 20}, {"%LTF%", -25, 25}, {"%CGS%", 1, 4},
    };
    const QList<DrivePid> pids = drivePids().first(DashboardPidCount);
    for (qsizetype i = 0; i < pids.size(); ++i)
        QCOMPARE(pids[i].key, ranges[i].key);

    // What the drive sends is each PID's value in general format, which reads back exactly.
    for (const quint64 seed : {1u, 2u, 3u}) {
        DriveModel model(seed);
        // The step sits in the loop header, so the start state is checked first and 72000 steps of
        // 0.1 s cover two hours per seed; the seen extremes gather across all three seeds.
        for (int step = 0; step < 2 * 3600 * 10; ++step, model.step(0.1)) {
            for (qsizetype i = 0; i < pids.size(); ++i) {
                const double value = pids[i].value(model.state());
                Range &range = ranges[i];
                // Negated so that a NaN, which fails both comparisons, also fails the test.
                if (!(value >= range.low && value <= range.high))
                    QFAIL(qPrintable(QString("seed %1 at %2 s: %3 = %4 outside %5..%6")
                                         .arg(seed)
                                         .arg(model.state().time)
                                         .arg(range.key, QString::number(value))
                                         .arg(range.low)
                                         .arg(range.high)));
                range.seenLow = std::min(range.seenLow, value);
                range.seenHigh = std::max(range.seenHigh, value);
            }
        }
    }
    // A drive, not a parked car: the instruments get to move.
    const auto seen = [&](const char *key) {
        return *std::find_if(ranges.cbegin(), ranges.cend(),
                             [&](const Range &range) { return range.key == key; });
    };
    QCOMPARE(seen("%MPH%").seenLow, 0.0);
    QVERIFY(seen("%MPH%").seenHigh > 60);
    QVERIFY(seen("%RPM%").seenHigh > 4000);
    QVERIFY(seen("%TPS%").seenHigh > 90);
    QVERIFY(seen("%KRS%").seenHigh > 0);
    QVERIFY(seen("%HO1%").seenLow < 150 && seen("%HO1%").seenHigh > 850);
    QVERIFY(seen("%LC1AFR%").seenLow < 13 && seen("%LC1AFR%").seenHigh > 16);
    QCOMPARE(seen("%CGS%").seenHigh, 4.0);
    QVERIFY(seen("%IGV%").seenLow > 13 && seen("%IGV%").seenHigh < 15);
}

void tst_DriveModel::engineSpeedFollowsRoadSpeedAndGear()
{
    for (const quint64 seed : {1u, 5u}) {
        DriveModel model(seed);
        int coupled = 0;
        // Two hours at 0.05 s is 144000 steps; more than half, 72000, must find the engine
        // coupled.
        for (int i = 0; i < 2 * 3600 * 20; ++i) {
            model.step(0.05);
            const DriveState &s = model.state();
            QVERIFY(s.gear >= 1 && s.gear <= int(DriveModel::GearRatios.size()));
            QVERIFY(s.rpm > 0.8 * DriveModel::IdleRpm);
            // The rpm the gear ratio gives for the road speed: the engine may fall below it by no
            // more than MaxCoupledSlip at any speed, and may exceed it by no more than that only
            // once it reaches CoupledRpm.
            const double geared = DriveModel::gearRpm(s.speedMph, s.gear);
            QVERIFY(s.rpm >= geared * (1 - DriveModel::MaxCoupledSlip));
            if (geared < DriveModel::CoupledRpm)
                continue;
            ++coupled;
            if (!(std::fabs(s.rpm / geared - 1) <= DriveModel::MaxCoupledSlip))
                QFAIL(qPrintable(QString("at %1 s: %2 rpm in gear %3 at %4 mph (%5 rpm geared)")
                                     .arg(s.time)
                                     .arg(s.rpm)
                                     .arg(s.gear)
                                     .arg(s.speedMph)
                                     .arg(geared)));
        }
        QVERIFY(coupled > 2 * 3600 * 20 / 2);
    }
}

void tst_DriveModel::knockOnlyUnderLoad()
{
    DriveModel model(3);
    int knocks = 0;
    double retard = model.state().knockRetard;
    // Over two hours in 720000 steps of 0.01 s, each rise of knock retard from one step to the
    // next counts as a knock and must come at a load of at least KnockLoad; falls are not checked.
    for (int i = 0; i < 2 * 3600 * 100; ++i) {
        model.step(0.01);
        const DriveState &s = model.state();
        if (s.knockRetard > retard) {
            ++knocks;
            QVERIFY2(s.load >= DriveModel::KnockLoad, qPrintable(QString::number(s.time)));
        }
        retard = s.knockRetard;
    }
    // Six or more rises, so the rule above was exercised and not passed by a drive that never
    // knocks.
    QVERIFY(knocks > 5);
}

QTEST_MAIN(tst_DriveModel)
#include "tst_drivemodel.moc"
