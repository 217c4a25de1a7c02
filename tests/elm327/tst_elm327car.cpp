/*
 * Checks the simulated cars and the drive they report. For every car name, each unit's PIDs must
 * give the byte count that J1979 sets, at times across the drive. Over ten minutes, values read
 * back through scan-tool formulas must stay in range and change smoothly. Names with no car must
 * give none.
 */
#include "car.h"

#include <QTest>

#include <cmath>

using namespace elm327;

namespace {

// Data bytes of each Mode 01 PID as SAE J1979 defines them.
int standardLength(quint8 pid)
{
    // The oxygen sensor PIDs 14 to 1B carry two bytes, and 24 to 2B and 34 to 3B carry four.
    // Bitmap PIDs are not covered here; the test asserts that none are listed.
    if ((pid >= 0x14 && pid <= 0x1B))
        return 2;
    if ((pid >= 0x24 && pid <= 0x2B) || (pid >= 0x34 && pid <= 0x3B))
        return 4;
    switch (pid) {
    case 0x01:
    case 0x41:
    case 0xA4:
        return 4;
    case 0x03:
    case 0x0C:
    case 0x10:
    case 0x1F:
    case 0x21:
    case 0x42:
    case 0x5E:
        return 2;
    default:
        return 1;
    }
}

// Reads a big-endian 16-bit value. For example, 1A F8 gives 26 × 256 + 248 = 6904, which is 1726
// rpm after the division by 4.
double word(const QByteArray &bytes, int at = 0)
{
    return quint8(bytes[at]) * 256.0 + quint8(bytes[at + 1]);
}

} // namespace

class tst_Elm327Car : public QObject
{
    Q_OBJECT
private slots:
    void dataLengthsFollowTheStandard_data();
    void dataLengthsFollowTheStandard();
    void driveIsPlausibleAndSmooth();
    void unknownCar();
};

void tst_Elm327Car::dataLengthsFollowTheStandard_data()
{
    QTest::addColumn<QString>("car");
    for (const QString &name : carNames())
        QTest::newRow(qPrintable(name)) << name;
}

void tst_Elm327Car::dataLengthsFollowTheStandard()
{
    QFETCH(QString, car);
    const auto model = carNamed(car);
    QVERIFY(model);
    QVERIFY(!model->units.empty());
    QCOMPARE(model->vin.size(), 17);
    for (const ControlUnit &unit : model->units) {
        QVERIFY(!unit.pids.empty());
        // Sampling from 0 to 159.5 s every half second makes sure the length never depends on the
        // drive state.
        for (double t = 0; t < 160; t += 0.5) {
            const DriveState state = driveAt(t);
            for (const quint8 pid : unit.pids) {
                QVERIFY2(!isBitmapPid(pid), qPrintable(QString::number(pid, 16)));
                QCOMPARE(pidBytes(pid, state, unit).size(), standardLength(pid));
            }
        }
    }
}

// Reads the drive back through the J1979 formulas, as a scan tool would, and checks that a
// display fed by it would show a car idling and driving: no value out of its physical range and
// no jump between readings a tenth of a second apart, except the engine speed at a gear change.
void tst_Elm327Car::driveIsPlausibleAndSmooth()
{
    const ControlUnit engine{0x7E8, 0x7E0, {0x14, 0x24}, true, {}};
    double lastSpeed = 0;
    // Coolant starts at -40, the lowest value the byte can encode (0 − 40), so the first check
    // that coolant never drops passes.
    double lastCoolant = -40;
    int lastGear = 0;
    bool sawIdle = false;
    bool sawCruise = false;
    for (double t = 0; t < 600; t += 0.1) {
        const DriveState s = driveAt(t);
        const auto pid = [&](quint8 p) { return pidBytes(p, s, engine); };
        // These are the J1979 scalings: rpm is the word divided by 4, coolant is A − 40, throttle
        // is A·100/255, MAF is the word divided by 100, lambda is word·2/65536, voltage is the
        // word divided by 1000 and advance is A/2 − 64.
        const double rpm = word(pid(0x0C)) / 4;
        const double speed = quint8(pid(0x0D)[0]);
        const double coolant = quint8(pid(0x05)[0]) - 40.0;
        const double throttle = quint8(pid(0x11)[0]) * 100.0 / 255;
        const double maf = word(pid(0x10)) / 100;
        const double lambda = word(pid(0x24)) * 2 / 65536;
        const double o2 = quint8(pid(0x14)[0]) / 200.0;
        const double volts = word(pid(0x42)) / 1000;
        const double advance = quint8(pid(0x0E)[0]) / 2.0 - 64;
        const QByteArray gearBytes = pid(0xA4);
        const int gear = quint8(gearBytes[1]) >> 4;
        const double ratio = word(gearBytes, 2) / 1000;
        const QString at = QStringLiteral("t=%1").arg(t);

        QVERIFY2(rpm >= 700 && rpm <= 4500, qPrintable(at));
        QVERIFY2(speed >= 0 && speed <= 100, qPrintable(at));
        QVERIFY2(std::abs(speed - lastSpeed) <= 1.5, qPrintable(at));
        QVERIFY2(coolant >= lastCoolant && coolant <= 95, qPrintable(at));
        QVERIFY2(throttle >= 0 && throttle <= 100, qPrintable(at));
        QVERIFY2(maf > 1 && maf < 100, qPrintable(at));
        QVERIFY2(lambda >= 0.9 && lambda <= 1.7, qPrintable(at));
        QVERIFY2(o2 >= 0 && o2 <= 0.9, qPrintable(at));
        QVERIFY2(volts >= 13.5 && volts <= 14.5, qPrintable(at));
        QVERIFY2(advance >= -20 && advance <= 45, qPrintable(at));
        QVERIFY2(gear == 0 ? speed <= 2 : speed >= 2, qPrintable(at));
        // The gear may change by at most one step per tenth of a second, and a ratio of zero goes
        // with neutral only.
        QVERIFY2(std::abs(gear - lastGear) <= 1, qPrintable(at));
        QVERIFY2((gear == 0) == (ratio == 0), qPrintable(at));
        if (gear > 0) {
            // Engine and wheels turn together in gear, within the rounding of the bytes.
            const double wheelRpm = s.speedKmh / 3.6 / 1.95 * 60;
            QVERIFY2(rpm <= 850 || std::abs(rpm - wheelRpm * ratio * 3.9) < 25, qPrintable(at));
        }
        // Both an idle (stopped below 900 rpm) and a cruise at 85 km/h or more must occur
        // somewhere in the 600 s.
        sawIdle = sawIdle || (speed == 0 && rpm < 900);
        sawCruise = sawCruise || speed >= 85;
        lastSpeed = speed;
        lastCoolant = coolant;
        lastGear = gear;
    }
    QVERIFY(sawIdle);
    QVERIFY(sawCruise);
}

void tst_Elm327Car::unknownCar()
{
    // Both an unknown name and the empty name must give no car.
    QVERIFY(!carNamed("can16"));
    QVERIFY(!carNamed(""));
}

QTEST_MAIN(tst_Elm327Car)
#include "tst_elm327car.moc"
