/*
 * Checks obdChannels, which maps PIDs to dashboard channels. Each channel has a key, a
 * description, its PID and a present function that converts a decoded standard value into the
 * chosen units. Channel order follows a fixed dashboard order, not the order of the given PIDs.
 * With the third argument true, a voltage channel is included even without PID 42, and its PID is
 * 0. The units and air/fuel tests pass false and get only channels for the given PIDs.
 */
#include "obdchannels.h"

#include "j1979.h"

#include <QTest>

using namespace hostcli;

class TestObdChannels : public QObject
{
    Q_OBJECT

private slots:
    void dashboardKeys_data();
    void dashboardKeys();
    void widebandAirFuelRatio_data();
    void widebandAirFuelRatio();
    void voltageFromTheAdapterWithoutPid42();
    void units_data();
    void units();
};

void TestObdChannels::dashboardKeys_data()
{
    QTest::addColumn<QList<quint8>>("pids");
    QTest::addColumn<QByteArrayList>("keys");

    // The keys do not follow PID order: 0D's %MPH% comes before 0C's %RPM%, and A4's %CGS% sits in
    // the middle.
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

void TestObdChannels::dashboardKeys()
{
    QFETCH(QList<quint8>, pids);
    QFETCH(QByteArrayList, keys);
    QByteArrayList got;
    for (const ObdChannel &channel : obdChannels(pids, {}, true))
        got.append(channel.key);
    QCOMPARE(got, keys);
    // No OBD PID gives knock retard or a MAF frequency: those instruments are left alone.
    QVERIFY(!got.contains("%KRS%"));
    // %KRS% and %MAF% stay absent even with a full set of PIDs.
    QVERIFY(!got.contains("%MAF%"));
}

void TestObdChannels::widebandAirFuelRatio_data()
{
    QTest::addColumn<double>("stoichiometric");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<double>("afr");

    // Lambda times the fuel's stoichiometric ratio. 70A3 decodes to 0.87997, and 0.87997 * 14.7 =
    // 12.9356, so present must round to two decimals to equal 12.94.
    QTest::newRow("gasoline at lambda 1") << 14.7 << QByteArray("80001000") << 14.7;
    QTest::newRow("gasoline, rich") << 14.7 << QByteArray("70A31000") << 12.94;
    QTest::newRow("E85 at lambda 1") << 9.8 << QByteArray("80001000") << 9.8;
}

void TestObdChannels::widebandAirFuelRatio()
{
    QFETCH(double, stoichiometric);
    QFETCH(QByteArray, raw);
    QFETCH(double, afr);
    ObdPresentation presentation;
    presentation.stoichiometric = stoichiometric;
    const QList<ObdChannel> channels = obdChannels({0x24}, presentation, false);
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels[0].key, QByteArray("%LC1AFR%"));
    // present is given the standard value from j1979Value, here a lambda; the presentation's ratio
    // turns it into an air/fuel ratio.
    QCOMPARE(channels[0].present(*obd::j1979Value(0x24, QByteArray::fromHex(raw))), afr);
}

void TestObdChannels::voltageFromTheAdapterWithoutPid42()
{
    const QList<ObdChannel> fromAdapter = obdChannels({0x0C}, {}, true);
    // No PID 42 is given, so the second channel is the adapter's voltage with PID 0.
    QCOMPARE(fromAdapter.size(), 2);
    QCOMPARE(fromAdapter[1].key, QByteArray("%IGV%"));
    QCOMPARE(fromAdapter[1].pid, quint8(0));
    // Voltage is shown with one decimal: 12.34 becomes 12.3.
    QCOMPARE(fromAdapter[1].present(12.34), 12.3);

    const QList<ObdChannel> fromCar = obdChannels({0x0C, 0x42}, {}, true);
    QCOMPARE(fromCar.size(), 2);
    // With PID 42 present the voltage channel uses it, and no second, adapter-fed channel is
    // added.
    QCOMPARE(fromCar[1].pid, quint8(0x42));
}

void TestObdChannels::units_data()
{
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("metric");
    QTest::addColumn<QByteArrayList>("items"); // key, description, value

    // 82 is 130, and 130 - 40 = 90 °C. 90 * 9 / 5 + 32 = 194 °F.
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
    // 65 is 101 kPa, and 101 * 0.145 gives 14.6 psi after rounding. 10 L/h is 2.64 gal/h, 0.45 V
    // is 450 mV, and 660 °C is 1220 °F.
    QTest::newRow("manifold pressure, US") << 0x0B << QByteArray("65") << false
                                           << QByteArrayList{"%MAP%", "Manifold Press psi", "14.6"};
    QTest::newRow("fuel rate, US") << 0x5E << QByteArray("00C8") << false
                                   << QByteArrayList{"%FUELRATE%", "Fuel Rate gal/h", "2.64"};
    QTest::newRow("O2 sensor in mV") << 0x14 << QByteArray("5AFF") << true
                                     << QByteArrayList{"%HO1%", "O2 Sensor B1S1 mV", "450"};
    QTest::newRow("catalyst, US") << 0x3E << QByteArray("1B58") << false
                                  << QByteArrayList{"%CATB1S2%", "Catalyst Temp B1S2 °F", "1220"};
}

void TestObdChannels::units()
{
    QFETCH(int, pid);
    QFETCH(QByteArray, raw);
    QFETCH(bool, metric);
    QFETCH(QByteArrayList, items);
    ObdPresentation presentation;
    presentation.units = metric ? Units::Metric : Units::Us;
    // j1979Value always returns standard units; only present applies the chosen units.
    const double standard = *obd::j1979Value(quint8(pid), QByteArray::fromHex(raw));
    QByteArrayList got;
    for (const ObdChannel &channel : obdChannels({quint8(pid)}, presentation, false))
        got << channel.key << channel.description
            << QByteArray::number(channel.present(standard), 'g', 15);
    QCOMPARE(got, items);
}

QTEST_MAIN(TestObdChannels)
#include "tst_obdchannels.moc"
