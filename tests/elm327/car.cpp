/*
 * Defines the named test cars and the simulated drive they report from. carNamed builds each car
 * from canCar or kLineCar plus PID sets merged onto one petrol engine base, attaching fault
 * diagnostics to some units. driveAt turns seconds since power-on into a DriveState by replaying
 * an 80-second lap, deriving gear, rpm, load, temperatures and mixture from road speed and its
 * change. pidBytes then encodes one state value per Mode 01 PID, rounding and clamping through
 * byteOf and appendWord, while supportedBitmap derives each unit's supported-PID bitmaps from the
 * same pid set.
 */
#include "car.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace elm327 {

namespace {

// Counts with an int so that last = 0xFF still ends the loop; a quint8 counter would wrap to 0 and
// never pass last.
std::set<quint8> range(quint8 first, quint8 last)
{
    std::set<quint8> pids;
    for (int pid = first; pid <= last; ++pid)
        pids.insert(quint8(pid));
    return pids;
}

// Takes the first set by value, so merging onto engineBase leaves the shared base untouched and
// calls can nest.
std::set<quint8> merged(std::set<quint8> pids, const std::set<quint8> &more)
{
    pids.insert(more.begin(), more.end());
    return pids;
}

// The PIDs of a petrol engine unit of the 2000s; each car adds its oxygen sensors and extras.
const std::set<quint8> engineBase = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E,
                                     0x0F, 0x10, 0x11, 0x13, 0x1C, 0x1F, 0x21, 0x2F, 0x33};

const QByteArray carVin = "KVR1E327XNZ000014";

Car canCar(Bus bus, quint32 responseId, quint32 physicalId, std::set<quint8> pids)
{
    Car car;
    car.bus = bus;
    // Can11 gets protocol 6 and any other bus 7; the single unit answers the VIN request.
    car.protocol = bus == Bus::Can11 ? 6 : 7;
    car.units.push_back({responseId, physicalId, std::move(pids), true, {}});
    car.vin = carVin;
    return car;
}

Car kLineCar(Bus bus, std::set<quint8> pids)
{
    Car car;
    car.bus = bus;
    // Iso9141 gets protocol 3 and any other bus 5; the unit answers at source address 0x10 and has
    // no physical id.
    car.protocol = bus == Bus::Iso9141 ? 3 : 5;
    car.units.push_back({0x10, 0, std::move(pids), true, {}});
    car.vin = carVin;
    return car;
}

// An engine with the light on: five stored codes (more than one CAN frame holds), one pending,
// two permanent, a freeze frame stored by the misfire, and catalyst and evaporative system not
// yet complete.
Diagnostics engineWithFaults()
{
    Diagnostics d;
    d.stored = {0x0301, 0x0302, 0x0171, 0x0420, 0x2A00};
    d.pending = {0x0442};
    d.permanent = {0x0301, 0x0420};
    d.mil = true;
    d.freezeCode = 0x0301;
    // Closed loop, 40 % load, 83 °C, trims +3.1 % and +4.7 %, 45 kPa, 1726 rpm, 64 km/h, 14°
    // advance, 30 °C intake air, 20 % throttle.
    d.freezeFrame = {
        {0x03, QByteArray::fromHex("0200")}, {0x04, QByteArray::fromHex("66")},
        {0x05, QByteArray::fromHex("7B")},   {0x06, QByteArray::fromHex("84")},
        {0x07, QByteArray::fromHex("86")},   {0x0B, QByteArray::fromHex("2D")},
        {0x0C, QByteArray::fromHex("1AF8")}, {0x0D, QByteArray::fromHex("40")},
        {0x0E, QByteArray::fromHex("9C")},   {0x0F, QByteArray::fromHex("46")},
        {0x11, QByteArray::fromHex("33")},
    };
    // C E5: catalyst, evaporative system, O2 sensor, O2 heater, EGR; D 05: the first two
    // incomplete. This drive cycle: all enabled, the evaporative system still running.
    d.readiness = QByteArray::fromHex("07E505");
    d.driveCycle = QByteArray::fromHex("07E504");
    d.calibrationIds = {"KVR-ENG-0117", "KVR-EMIS-0042"};
    d.ecuName = "ECM-EngineControl";
    return d;
}

// A gearbox unit with a code of its own and a pending one of its maker's; it has only the
// comprehensive components monitor.
Diagnostics transmissionWithFaults()
{
    Diagnostics d;
    d.stored = {0x0715};
    d.pending = {0x1702};
    d.mil = true;
    d.readiness = QByteArray::fromHex("040000");
    d.driveCycle = QByteArray::fromHex("040000");
    d.calibrationIds = {"KVR-TCM-0009"};
    d.ecuName = "TCM-TransmissionCtl";
    return d;
}

double smoothstep(double x)
{
    // Inputs outside 0..1 hold the end values; smoothstep(0.5) = 0.25 × 2 = 0.5.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Road speed over one 80-second lap: idle, pull away through the gears, cruise, brake, idle.
double lapSpeed(double t)
{
    // The lap repeats every 80 s; at u = 23 the pull-away is halfway, 90 × 0.5 = 45 km/h, and the
    // cruise swings between 85 and 95.
    const double u = std::fmod(t, 80.0);
    if (u < 8)
        return 0;
    if (u < 38)
        return 90 * smoothstep((u - 8) / 30);
    if (u < 58)
        return 90 + 5 * std::sin(2 * std::numbers::pi * (u - 38) / 20);
    if (u < 74)
        return 90 * (1 - smoothstep((u - 58) / 16));
    return 0;
}

constexpr double gearRatios[] = {3.5, 2.1, 1.4, 1.0, 0.8};
constexpr double finalDrive = 3.9;
constexpr double wheelCircumference = 1.95;

quint8 byteOf(double value)
{
    // Rounds, then clamps to a byte: −3 gives 0 and 300 gives 255.
    return quint8(std::clamp(std::lround(value), 0L, 255L));
}

void appendWord(QByteArray &bytes, double value)
{
    // Big-endian word: 1726 rpm × 4 = 6904 = 0x1AF8, appended as 1A then F8.
    const long word = std::clamp(std::lround(value), 0L, 65535L);
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

quint8 trimByte(double percent)
{
    // Maps −100 % to 0 and 0 % to 128; +3.1 % gives 103.1 × 1.28 = 131.97, rounded to 132 (0x84),
    // and +4.7 % gives 134 (0x86), as in the freeze frame.
    return byteOf((percent + 100) * 128 / 100);
}

// Narrowband sensors: the first of each bank switches around stoichiometry and trims, the ones
// downstream of the catalyst sit steady and take no part in trimming.
QByteArray narrowbandBytes(int index, const DriveState &s)
{
    // Indices 0 and 4, PIDs 0x14 and 0x18, are the upstream sensors.
    const bool upstream = index % 4 == 0;
    const double volts = upstream ? s.o2Volts : 0.62 + 0.04 * std::sin(s.seconds * 0.2 + index);
    QByteArray bytes;
    bytes.append(char(byteOf(volts * 200)));
    // Downstream sensors send 0xFF in place of a trim.
    bytes.append(char(upstream ? trimByte(s.shortTrim) : 0xFF));
    return bytes;
}

QByteArray widebandRatio(const DriveState &s)
{
    QByteArray bytes;
    // One lambda is 32768, so a stoichiometric mixture sends 0x8000.
    appendWord(bytes, s.lambda * 32768);
    return bytes;
}

quint8 sensorsPresent(const std::set<quint8> &pids)
{
    quint8 mask = 0;
    for (quint8 pid : pids) {
        // The three sensor blocks share bit positions, so 0x15 and 0x35 both set bit 1; a unit
        // holding 0x15 and 0x24 yields 0x03.
        for (quint8 first : {quint8(0x14), quint8(0x24), quint8(0x34)}) {
            if (pid >= first && pid < first + 8)
                mask |= quint8(1u << (pid - first));
        }
    }
    return mask;
}

} // namespace

QStringList carNames()
{
    return {"can11", "can29", "two-ecus", "iso9141", "kwp", "codes", "codes-kline", "misfire"};
}

std::optional<Car> carNamed(const QString &name)
{
    // An unknown name falls through every branch to nullopt.
    if (name == "can11")
        return canCar(Bus::Can11, 0x7E8, 0x7E0,
                      merged(engineBase, {0x08, 0x09, 0x15, 0x24, 0x42, 0x46, 0x5C, 0x5E}));
    if (name == "can29")
        return canCar(
            Bus::Can29, 0x18DAF110, 0x18DA10F1,
            merged(merged(engineBase, range(0x14, 0x1B)), {0x34, 0x35, 0x42, 0x46, 0x5E}));
    if (name == "two-ecus") {
        Car car = canCar(Bus::Can11, 0x7E8, 0x7E0, merged(engineBase, {0x14, 0x15, 0x42, 0x46}));
        // The second unit does not answer the VIN and is the only one holding PID 0xA4.
        car.units.push_back({0x7E9, 0x7E1, {0x01, 0x0D, 0x1C, 0xA4}, false, {}});
        return car;
    }
    if (name == "iso9141")
        return kLineCar(Bus::Iso9141, merged(engineBase, {0x14, 0x15}));
    if (name == "codes") {
        Car car = canCar(Bus::Can11, 0x7E8, 0x7E0, merged(engineBase, {0x14, 0x15, 0x41, 0x42}));
        car.units.front().diagnostics = engineWithFaults();
        car.units.push_back({0x7E9, 0x7E1, {0x01, 0x0D, 0x1C}, false, transmissionWithFaults()});
        return car;
    }
    if (name == "codes-kline") {
        Car car = kLineCar(Bus::Iso9141, merged(engineBase, {0x14, 0x15, 0x41}));
        Diagnostics &d = car.units.front().diagnostics;
        d = engineWithFaults();
        // On the K-line the engine keeps six stored codes, no permanent ones and no ECU name.
        d.stored.push_back(0x0113);
        d.permanent.clear();
        d.ecuName.clear();
        return car;
    }
    if (name == "misfire") {
        Car car = canCar(Bus::Can11, 0x7E8, 0x7E0, merged(engineBase, {0x14, 0x15, 0x42}));
        // The unit starts fault-free and gains code 0x0301 eight seconds into the drive.
        car.units.front().diagnostics.lateFault = Diagnostics::LateFault{8, 0x0301};
        return car;
    }
    if (name == "kwp")
        return kLineCar(Bus::Kwp, merged(engineBase, {0x14, 0x15, 0x42, 0x46}));
    return std::nullopt;
}

bool answersBitmap(const ControlUnit &unit, quint8 bitmapPid)
{
    // upper_bound finds any PID above the bitmap PID; a unit holding 0x42 answers bitmaps 0x20 and
    // 0x40 but not 0x60.
    return bitmapPid == 0 || unit.pids.upper_bound(bitmapPid) != unit.pids.end();
}

QByteArray supportedBitmap(const ControlUnit &unit, quint8 bitmapPid)
{
    quint32 bits = 0;
    for (int n = 1; n <= 32; ++n) {
        const int pid = bitmapPid + n;
        // The last bit marks the next bitmap as answered rather than a data PID; pid < 0x100 keeps
        // bitmap E0's last bit clear.
        const bool next = n == 32 && pid < 0x100 && answersBitmap(unit, quint8(pid));
        if (next || (pid < 0x100 && unit.pids.contains(quint8(pid))))
            bits |= 1u << (32 - n);
    }
    QByteArray bytes;
    // Bit 31 stands for bitmapPid + 1, so a unit holding only 0x01 gives 80 00 00 00 from bitmap
    // 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((bits >> shift) & 0xFF));
    return bytes;
}

DriveState driveAt(double t)
{
    DriveState s;
    s.seconds = t;
    s.speedKmh = lapSpeed(t);
    // The change in km/h across one second centred on t, the earlier sample held at 0 near the
    // start.
    const double accel = lapSpeed(t + 0.5) - lapSpeed(std::max(0.0, t - 0.5));
    const bool moving = s.speedKmh >= 2;
    const bool overrun = moving && accel < -1;

    if (moving) {
        constexpr double upshifts[] = {20, 35, 55, 75};
        // The gear is 1 plus the thresholds reached; at 60 km/h that is gear 4, ratio 1.0, and 60
        // / 3.6 / 1.95 × 60 ≈ 513 wheel rpm × 3.9 ≈ 2000 rpm.
        s.gear = 1 + int(std::count_if(std::begin(upshifts), std::end(upshifts),
                                       [&](double limit) { return s.speedKmh >= limit; }));
        s.gearRatio = gearRatios[s.gear - 1];
        const double wheelRpm = s.speedKmh / 3.6 / wheelCircumference * 60;
        // The 850 floor keeps first gear at crawling speed above idle.
        s.rpm = std::max(850.0, wheelRpm * s.gearRatio * finalDrive);
        s.throttle = std::clamp(8 + accel * 6 + s.speedKmh * 0.12, 0.0, 85.0);
        s.load = std::clamp(15 + s.throttle * 0.9, 0.0, 100.0);
    } else {
        s.rpm = 780 + 20 * std::sin(t * 2.1);
        s.load = 22 + std::sin(t * 0.8);
    }
    // Applied after the moving branch so that braking overrides its throttle; lambda and O2
    // voltage below also switch to lean values then.
    if (overrun)
        s.throttle = 0;

    s.baroKpa = 101;
    s.ambient = 18;
    // Coolant starts at 22 °C and approaches 90; oil starts at 20 and approaches 95 more slowly.
    s.coolant = 90 - 68 * std::exp(-t / 150);
    s.oil = 95 - 75 * std::exp(-t / 300);
    s.intake = s.ambient + 6 + 8 * std::exp(-s.speedKmh / 30);
    // Manifold pressure never exceeds the barometric 101 kPa.
    s.mapKpa = std::min(s.baroKpa, 28 + s.load * 0.7);
    s.mafGs = s.rpm / 60 * 1.2 * s.mapKpa / s.baroKpa;
    s.timing = std::clamp(8 + s.rpm / 300 - s.load / 8, -20.0, 45.0);
    s.lambda = overrun ? 1.6 : 1 + 0.03 * std::sin(t * 1.7);
    s.o2Volts = overrun ? 0.05 : 0.45 + 0.4 * std::sin(t * 5);
    s.shortTrim = 3 * std::sin(t * 0.9);
    s.longTrim = 4.7;
    s.fuelLevel = std::max(5.0, 63 - t * 0.005);
    s.fuelRateLh = s.mafGs / (14.7 * s.lambda) * 3600 / 745;
    s.volts = 14.1 + 0.15 * std::sin(t * 0.3);
    return s;
}

QByteArray pidBytes(quint8 pid, const DriveState &s, const ControlUnit &unit)
{
    QByteArray bytes;
    auto add = [&](double value) { bytes.append(char(byteOf(value))); };
    switch (pid) {
    case 0x01: {
        const Diagnostics &d = unit.diagnostics;
        // Bit 7 is the light, and the low seven bits are the stored count capped at 0x7F; the
        // three readiness bytes follow.
        add((d.mil ? 0x80 : 0) | int(std::min<size_t>(d.stored.size(), 0x7F)));
        return bytes + d.readiness;
    }
    case 0x41:
        // A zero first byte, then the three drive-cycle bytes.
        return QByteArray(1, '\0') + unit.diagnostics.driveCycle;
    case 0x03:
        return QByteArray::fromHex("0200");
    case 0x04:
        add(s.load * 255 / 100);
        break;
    case 0x05:
        add(s.coolant + 40);
        break;
    case 0x06:
    case 0x08:
        add(trimByte(s.shortTrim));
        break;
    case 0x07:
    case 0x09:
        add(trimByte(s.longTrim));
        break;
    case 0x0B:
        add(s.mapKpa);
        break;
    case 0x0C:
        appendWord(bytes, s.rpm * 4);
        break;
    case 0x0D:
        add(s.speedKmh);
        break;
    case 0x0E:
        add((s.timing + 64) * 2);
        break;
    case 0x0F:
        add(s.intake + 40);
        break;
    case 0x10:
        appendWord(bytes, s.mafGs * 100);
        break;
    case 0x11:
        add(s.throttle * 255 / 100);
        break;
    case 0x13:
        add(sensorsPresent(unit.pids));
        break;
    case 0x1C:
        add(0x01);
        break;
    case 0x1F:
        // Seconds since the drive began, held at 65535 once it is reached.
        appendWord(bytes, s.seconds);
        break;
    case 0x21:
        appendWord(bytes, 0);
        break;
    case 0x2F:
        add(s.fuelLevel * 255 / 100);
        break;
    case 0x33:
        add(s.baroKpa);
        break;
    case 0x42:
        appendWord(bytes, s.volts * 1000);
        break;
    case 0x46:
        add(s.ambient + 40);
        break;
    case 0x5C:
        add(s.oil + 40);
        break;
    case 0x5E:
        appendWord(bytes, s.fuelRateLh * 20);
        break;
    case 0xA4:
        // Gear and ratio both reported; the gear sits in the high nibble, 0 being neutral.
        add(0x03);
        add(s.gear << 4);
        appendWord(bytes, s.gearRatio * 1000);
        break;
    default:
        // Narrowband PIDs return early; a PID outside every listed range leaves bytes empty.
        if (pid >= 0x14 && pid <= 0x1B)
            return narrowbandBytes(pid - 0x14, s);
        if (pid >= 0x24 && pid <= 0x2B) {
            bytes = widebandRatio(s);
            // The second word is 2.5 at lambda 1, scaled by 8192 to 20480, and clamped to 0..7.99.
            appendWord(bytes, std::clamp(2.5 + (s.lambda - 1) * 2, 0.0, 7.99) * 8192);
        } else if (pid >= 0x34 && pid <= 0x3B) {
            bytes = widebandRatio(s);
            // The second word is centred on 128, so lambda 1 gives 128 × 256 = 32768.
            appendWord(bytes, ((s.lambda - 1) * 3 + 128) * 256);
        }
        break;
    }
    return bytes;
}

} // namespace elm327
