#include "j1979.h"

#include <QTest>

#include <cmath>

using namespace hostcli;

class TestJ1979 : public QObject
{
    Q_OBJECT

private slots:
    void formulas_data();
    void formulas();
    void shortOrUnknownAnswers();
    void supportBitmaps();
    void dashboardKeys_data();
    void dashboardKeys();
    void widebandAirFuelRatio_data();
    void widebandAirFuelRatio();
    void voltageFromTheAdapterWithoutPid42();
    void units_data();
    void units();
};

void TestJ1979::formulas_data()
{
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<double>("value");

    QTest::newRow("04 load, full") << 0x04 << QByteArray("FF") << 100.0;
    QTest::newRow("04 load, a fifth") << 0x04 << QByteArray("33") << 20.0;
    QTest::newRow("05 coolant") << 0x05 << QByteArray("7B") << 83.0;
    QTest::newRow("05 coolant, coldest") << 0x05 << QByteArray("00") << -40.0;
    QTest::newRow("06 short trim, none") << 0x06 << QByteArray("80") << 0.0;
    QTest::newRow("07 long trim, leanest") << 0x07 << QByteArray("00") << -100.0;
    QTest::newRow("08 short trim B2, richest") << 0x08 << QByteArray("FF") << 99.21875;
    QTest::newRow("09 long trim B2") << 0x09 << QByteArray("8A") << 7.8125;
    QTest::newRow("0B manifold pressure") << 0x0B << QByteArray("65") << 101.0;
    QTest::newRow("0C engine speed") << 0x0C << QByteArray("1AF8") << 1726.0;
    QTest::newRow("0C engine speed, top") << 0x0C << QByteArray("FFFF") << 16383.75;
    QTest::newRow("0D road speed") << 0x0D << QByteArray("64") << 100.0;
    QTest::newRow("0E timing advance, most retarded") << 0x0E << QByteArray("00") << -64.0;
    QTest::newRow("0E timing advance") << 0x0E << QByteArray("9C") << 14.0;
    QTest::newRow("0F intake air") << 0x0F << QByteArray("46") << 30.0;
    QTest::newRow("10 air flow") << 0x10 << QByteArray("0A0B") << 25.71;
    QTest::newRow("11 throttle") << 0x11 << QByteArray("80") << 50.19607843137255;
    QTest::newRow("14 O2 B1S1, trim byte ignored") << 0x14 << QByteArray("5AFF") << 0.45;
    QTest::newRow("1B O2 B2S4") << 0x1B << QByteArray("B480") << 0.9;
    QTest::newRow("24 wideband, lambda 1") << 0x24 << QByteArray("80001000") << 1.0;
    QTest::newRow("2B wideband, lean") << 0x2B << QByteArray("9999FFFF") << 1.19998168945;
    QTest::newRow("34 wideband (current), rich") << 0x34 << QByteArray("70A38000") << 0.8799743652;
    QTest::newRow("3B wideband (current)") << 0x3B << QByteArray("80008000") << 1.0;
    QTest::newRow("2F fuel level") << 0x2F << QByteArray("FF") << 100.0;
    QTest::newRow("33 barometric pressure") << 0x33 << QByteArray("62") << 98.0;
    QTest::newRow("3C catalyst temperature") << 0x3C << QByteArray("1B58") << 660.0;
    QTest::newRow("42 module voltage") << 0x42 << QByteArray("3714") << 14.1;
    QTest::newRow("44 commanded lambda") << 0x44 << QByteArray("7333") << 0.89999389648;
    QTest::newRow("46 ambient air") << 0x46 << QByteArray("3C") << 20.0;
    QTest::newRow("5C oil temperature") << 0x5C << QByteArray("82") << 90.0;
    QTest::newRow("5E fuel rate") << 0x5E << QByteArray("00C8") << 10.0;
    QTest::newRow("A4 gear 3") << 0xA4 << QByteArray("02300FA0") << 3.0;
    QTest::newRow("A4 neutral") << 0xA4 << QByteArray("02000000") << 0.0;
}

void TestJ1979::formulas()
{
    QFETCH(int, pid);
    QFETCH(QByteArray, raw);
    QFETCH(double, value);
    const std::optional<double> decoded = j1979Value(quint8(pid), QByteArray::fromHex(raw));
    QVERIFY(decoded);
    QVERIFY2(std::abs(*decoded - value) < 1e-6,
             qPrintable(QString::number(*decoded, 'g', 12) + " != " + QString::number(value)));
    QCOMPARE(j1979DataBytes(quint8(pid)), int(raw.size() / 2));
}

void TestJ1979::shortOrUnknownAnswers()
{
    QVERIFY(!j1979Value(0x0C, QByteArray::fromHex("1A")));
    QVERIFY(!j1979Value(0x24, QByteArray::fromHex("8000")));
    // Status PIDs are not values: they are neither decoded nor asked for.
    QVERIFY(!j1979Value(0x01, QByteArray::fromHex("00076500")));
    QCOMPARE(j1979DataBytes(0x01), 0);
    QCOMPARE(j1979DataBytes(0x40), 4);
}

void TestJ1979::supportBitmaps()
{
    QCOMPARE(j1979SupportedPids(0x00, QByteArray::fromHex("BE1FA813")),
             (QList<quint8>{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                            0x13, 0x15, 0x1C, 0x1F, 0x20}));
    QCOMPARE(j1979SupportedPids(0xA0, QByteArray::fromHex("10000000")), QList<quint8>{0xA4});
}

void TestJ1979::dashboardKeys_data()
{
    QTest::addColumn<QList<quint8>>("pids");
    QTest::addColumn<QByteArrayList>("keys");

    QTest::newRow("a full set") << QList<quint8>{0x04, 0x05, 0x07, 0x0C, 0x0D, 0x0E, 0x10,
                                                 0x11, 0x14, 0x15, 0x24, 0x42, 0xA4}
                                << QByteArrayList{"%MPH%", "%RPM%",    "%SPK%",   "%IGV%", "%TPS%",
                                                  "%HO1%", "%LC1AFR%", "%LTF%",   "%CGS%", "%LOAD%",
                                                  "%ECT%", "%MAFGS%",  "%O2B1S2%"};
    // The first sensor the car has feeds the dashboard, wherever it sits.
    QTest::newRow("O2 sensors from B1S2, wideband of the current kind")
        << QList<quint8>{0x0C, 0x15, 0x19, 0x35, 0x36}
        << QByteArrayList{"%RPM%", "%IGV%", "%HO1%", "%LC1AFR%", "%O2B2S2%", "%WBCB1S3%"};
}

void TestJ1979::dashboardKeys()
{
    QFETCH(QList<quint8>, pids);
    QFETCH(QByteArrayList, keys);
    QByteArrayList got;
    for (const ObdChannel &channel : obdChannels(pids, {}, true))
        got.append(channel.key);
    QCOMPARE(got, keys);
    // No OBD PID gives knock retard or a MAF frequency: those instruments are left alone.
    QVERIFY(!got.contains("%KRS%"));
    QVERIFY(!got.contains("%MAF%"));
}

void TestJ1979::widebandAirFuelRatio_data()
{
    QTest::addColumn<double>("stoichiometric");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<double>("afr");

    QTest::newRow("gasoline at lambda 1") << 14.7 << QByteArray("80001000") << 14.7;
    QTest::newRow("gasoline, rich") << 14.7 << QByteArray("70A31000") << 12.94;
    QTest::newRow("E85 at lambda 1") << 9.8 << QByteArray("80001000") << 9.8;
}

void TestJ1979::widebandAirFuelRatio()
{
    QFETCH(double, stoichiometric);
    QFETCH(QByteArray, raw);
    QFETCH(double, afr);
    ObdPresentation presentation;
    presentation.stoichiometric = stoichiometric;
    const QList<ObdChannel> channels = obdChannels({0x24}, presentation, false);
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels[0].key, QByteArray("%LC1AFR%"));
    QCOMPARE(channels[0].present(*j1979Value(0x24, QByteArray::fromHex(raw))), afr);
}

void TestJ1979::voltageFromTheAdapterWithoutPid42()
{
    const QList<ObdChannel> fromAdapter = obdChannels({0x0C}, {}, true);
    QCOMPARE(fromAdapter.size(), 2);
    QCOMPARE(fromAdapter[1].key, QByteArray("%IGV%"));
    QCOMPARE(fromAdapter[1].pid, quint8(0));
    QCOMPARE(fromAdapter[1].present(12.34), 12.3);

    const QList<ObdChannel> fromCar = obdChannels({0x0C, 0x42}, {}, true);
    QCOMPARE(fromCar.size(), 2);
    QCOMPARE(fromCar[1].pid, quint8(0x42));
}

void TestJ1979::units_data()
{
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("metric");
    QTest::addColumn<QByteArrayList>("items"); // key, description, value

    QTest::newRow("coolant, US") << 0x05 << QByteArray("82") << false
                                 << QByteArrayList{"%ECT%", "Coolant Temp °F", "194"};
    QTest::newRow("coolant, metric")
        << 0x05 << QByteArray("82") << true << QByteArrayList{"%ECT%", "Coolant Temp °C", "90"};
    QTest::newRow("speed, US") << 0x0D << QByteArray("64") << false
                               << QByteArrayList{"%MPH%", "Vehicle Speed MPH", "62.1"};
    // The speedometer's key stays in its own unit; the grid gets km/h beside it.
    QTest::newRow("speed, metric")
        << 0x0D << QByteArray("64") << true << QByteArrayList{"%MPH%", "Vehicle Speed MPH",  "62.1",
                                                              "%KPH%", "Vehicle Speed km/h", "100"};
    QTest::newRow("manifold pressure, US") << 0x0B << QByteArray("65") << false
                                           << QByteArrayList{"%MAP%", "Manifold Press psi", "14.6"};
    QTest::newRow("fuel rate, US") << 0x5E << QByteArray("00C8") << false
                                   << QByteArrayList{"%FUELRATE%", "Fuel Rate gal/h", "2.64"};
    QTest::newRow("O2 sensor in mV") << 0x14 << QByteArray("5AFF") << true
                                     << QByteArrayList{"%HO1%", "O2 Sensor B1S1 mV", "450"};
    QTest::newRow("catalyst, US") << 0x3E << QByteArray("1B58") << false
                                  << QByteArrayList{"%CATB1S2%", "Catalyst Temp B1S2 °F", "1220"};
}

void TestJ1979::units()
{
    QFETCH(int, pid);
    QFETCH(QByteArray, raw);
    QFETCH(bool, metric);
    QFETCH(QByteArrayList, items);
    ObdPresentation presentation;
    presentation.units = metric ? Units::Metric : Units::Us;
    const double standard = *j1979Value(quint8(pid), QByteArray::fromHex(raw));
    QByteArrayList got;
    for (const ObdChannel &channel : obdChannels({quint8(pid)}, presentation, false))
        got << channel.key << channel.description
            << QByteArray::number(channel.present(standard), 'g', 15);
    QCOMPARE(got, items);
}

QTEST_MAIN(TestJ1979)
#include "tst_j1979.moc"
