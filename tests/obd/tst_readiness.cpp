/*
 * Checks how raw readiness answers are decoded: the monitor status since codes were cleared, the
 * status for this drive cycle, the merging of several units' monitor lists, and the inspection
 * verdict with its exact wording. Each raw answer is written as hex text and turned into bytes
 * with fromHex. The described helper turns a monitor list into names that can be compared, so a
 * case states which monitors are supported and which are still incomplete. The total number of
 * listed monitors, supported or not, is checked on its own.
 */
#include "readiness.h"

#include <QTest>

using namespace obd;

// Registers Monitor with Qt's type system so that verdicts_data can have a QList<Monitor> column
// and verdicts can fetch it.
Q_DECLARE_METATYPE(Monitor)

class TestReadiness : public QObject
{
    Q_OBJECT

private slots:
    void sinceCleared_data();
    void sinceCleared();
    void thisDriveCycle();
    void shortData();
    void severalEcus();
    void verdicts_data();
    void verdicts();
};

namespace {

// "name" for a complete monitor, "name!" for an incomplete one; unsupported ones left out.
QByteArrayList described(const QList<Monitor> &monitors)
{
    QByteArrayList names;
    for (const Monitor &monitor : monitors) {
        // Unsupported monitors are dropped here, so the count at the end of sinceCleared is the
        // only place they are checked.
        if (monitor.supported)
            names.append(monitor.name + (monitor.complete ? "" : "!"));
    }
    return names;
}

} // namespace

void TestReadiness::sinceCleared_data()
{
    QTest::addColumn<QByteArray>("pid01");
    QTest::addColumn<bool>("mil");
    QTest::addColumn<int>("codes");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<QByteArrayList>("monitors");
    // The count of every monitor decoded, unsupported ones included: 11 when byte B says spark and
    // 9 when it says compression.
    QTest::addColumn<int>("listed");

    // A 83: light on, 3 codes. B 07: spark, the three continuous monitors there and complete.
    // C 65 (0110 0101): catalyst, evaporative, O2 sensor, O2 heater. D 21: catalyst and O2
    // sensor not complete.
    QTest::newRow("spark, light on, two incomplete") << QByteArray("83076521") << true << 3 << false
                                                     << QByteArrayList{"misfire",
                                                                       "fuel system",
                                                                       "comprehensive components",
                                                                       "catalyst!",
                                                                       "evaporative system",
                                                                       "oxygen sensor!",
                                                                       "oxygen sensor heater"}
                                                     << 11;
    // B 6F (0110 1111): compression, all three continuous monitors there, fuel system and
    // components not complete. C EB (1110 1011): NMHC, NOx/SCR, boost, exhaust gas sensor, PM
    // filter, EGR/VVT. D 40: PM filter not complete. The two reserved bits are not listed.
    QTest::newRow("compression, light off") << QByteArray("006FEB40") << false << 0 << true
                                            << QByteArrayList{"misfire",
                                                              "fuel system!",
                                                              "comprehensive components!",
                                                              "NMHC catalyst",
                                                              "NOx/SCR aftertreatment",
                                                              "boost pressure",
                                                              "exhaust gas sensor",
                                                              "PM filter!",
                                                              "EGR/VVT system"}
                                            << 9;
    // FF puts the light on and sets all seven count bits, which is 127 codes. B is 00, so bit 3
    // says spark, and all 11 spark monitors are still listed even though none is supported.
    QTest::newRow("most codes, nothing supported")
        << QByteArray("FF000000") << true << 127 << false << QByteArrayList{} << 11;
}

void TestReadiness::sinceCleared()
{
    QFETCH(QByteArray, pid01);
    QFETCH(bool, mil);
    QFETCH(int, codes);
    QFETCH(bool, compression);
    QFETCH(QByteArrayList, monitors);
    QFETCH(int, listed);

    // Each case has exactly four bytes, so a missing optional here can only mean a decoding
    // failure.
    const std::optional<MonitorStatus> status = monitorStatus(QByteArray::fromHex(pid01));
    QVERIFY(status);
    QCOMPARE(status->mil, mil);
    QCOMPARE(status->storedCodes, codes);
    // The ignition comes from bit 3 of byte B: it is set in 6F and clear in 07 and 00.
    QCOMPARE(status->ignition, compression ? Ignition::Compression : Ignition::Spark);
    QCOMPARE(described(status->monitors), monitors);
    // Compared with the described list, this shows how many unsupported monitors were kept: 11
    // listed against 7 described in the first row.
    QCOMPARE(status->monitors.size(), listed);
}

void TestReadiness::thisDriveCycle()
{
    // Byte A is reserved; B 07 enabled; C 65 enabled, D 04: evaporative not yet complete.
    const std::optional<QList<Monitor>> spark =
        driveCycleMonitors(QByteArray::fromHex("FF076504"), Ignition::Spark);
    // Byte A is FF here and the answer still decodes, so the reserved byte is not checked.
    QVERIFY(spark);
    QCOMPARE(described(*spark),
             (QByteArrayList{"misfire", "fuel system", "comprehensive components", "catalyst",
                             "evaporative system!", "oxygen sensor", "oxygen sensor heater"}));
    // The same bits of a diesel name other monitors: C bit 2 is reserved there.
    const std::optional<QList<Monitor>> diesel =
        driveCycleMonitors(QByteArray::fromHex("00076504"), Ignition::Compression);
    // The ignition is passed in because this answer does not carry it. With D = 04, spark flags
    // evaporative as incomplete, but that bit means nothing on a diesel, so every diesel monitor
    // reads complete.
    QCOMPARE(described(*diesel),
             (QByteArrayList{"misfire", "fuel system", "comprehensive components", "NMHC catalyst",
                             "exhaust gas sensor", "PM filter"}));
}

void TestReadiness::shortData()
{
    // Three bytes for the status and two for the drive cycle are both too short, and each call
    // returns no value instead of a partial decode.
    QVERIFY(!monitorStatus(QByteArray::fromHex("830765")));
    QVERIFY(!driveCycleMonitors(QByteArray::fromHex("0007"), Ignition::Spark));
}

void TestReadiness::severalEcus()
{
    // The engine has the catalyst and finished it; a second unit has it too and has not.
    const QList<Monitor> car = carMonitors({
        {{"catalyst", true, true}, {"misfire", true, true}, {"EGR/VVT system", false, true}},
        {{"catalyst", true, false}, {"misfire", false, false}, {"EGR/VVT system", false, false}},
    });
    // Catalyst is incomplete because one supporting unit has not finished it. Misfire stays
    // complete because the second unit does not support it, so its complete flag is ignored.
    QCOMPARE(described(car), (QByteArrayList{"catalyst!", "misfire"}));
    // EGR/VVT is supported by neither unit, so it is not described, yet it still counts toward the
    // three merged entries.
    QCOMPARE(car.size(), 3);
}

void TestReadiness::verdicts_data()
{
    QTest::addColumn<bool>("mil");
    QTest::addColumn<QList<Monitor>>("monitors");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QByteArray>("text");

    const Monitor misfire{"misfire", true, true};
    const Monitor catalyst{"catalyst", true, false};
    const Monitor evaporative{"evaporative system", true, false};
    const Monitor oxygen{"oxygen sensor", true, false};
    const Monitor unsupported{"A/C refrigerant", false, false};
    // The unsupported monitor does not count, which is why the text says one supported monitor.
    QTest::newRow("ready") << false << QList<Monitor>{misfire, unsupported} << true
                           << QByteArray("ready for inspection: the check-engine light is off and "
                                         "the one supported monitor is complete");
    // With more than one complete monitor the wording changes to "all N supported monitors are
    // complete".
    QTest::newRow("ready, several")
        << false << QList<Monitor>{misfire, {"catalyst", true, true}} << true
        << QByteArray("ready for inspection: the check-engine light is off and all 2 supported "
                      "monitors are complete");
    // A single incomplete monitor takes "is" and "it completes".
    QTest::newRow("one incomplete")
        << false << QList<Monitor>{misfire, catalyst} << false
        << QByteArray("not ready for inspection: catalyst is incomplete: drive the car until it "
                      "completes");
    // The light's reason comes first, followed by "; ". The monitor names are joined with commas
    // and a final "and", and the verb turns plural.
    QTest::newRow("three incomplete and the light")
        << true << QList<Monitor>{catalyst, evaporative, oxygen} << false
        << QByteArray("not ready for inspection: the check-engine light is on; catalyst, "
                      "evaporative system and oxygen sensor are incomplete: drive the car until "
                      "they complete");
    // Every monitor is complete, but the light alone makes the car not ready.
    QTest::newRow("the light only") << true << QList<Monitor>{misfire} << false
                                    << QByteArray("not ready for inspection: the check-engine "
                                                  "light is on");
    // With no supported monitor the verdict is unknown rather than ready, even with the light off,
    // and ready is false.
    QTest::newRow("no monitors") << false << QList<Monitor>{unsupported} << false
                                 << QByteArray("readiness unknown: the car reports no monitors");
}

void TestReadiness::verdicts()
{
    QFETCH(bool, mil);
    QFETCH(QList<Monitor>, monitors);
    QFETCH(bool, ready);
    QFETCH(QByteArray, text);

    // The text is compared before the flag, so a wrong wording is reported even when the flag
    // matches.
    const Verdict verdict = readinessVerdict(mil, monitors);
    QCOMPARE(verdict.text, text);
    QCOMPARE(verdict.ready, ready);
}

QTEST_APPLESS_MAIN(TestReadiness)
#include "tst_readiness.moc"
