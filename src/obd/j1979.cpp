/*
 * Decodes Mode 01 data through one table. Each Definitions row holds a PID's data size, a
 * Quantity, a Rate, three texts, a number and the formula that turns its bytes into a value.
 * pidDefinition finds a row by linear search, and the public functions build on it. j1979DataBytes
 * sizes a PID, j1979Value applies a formula, mode01Data splits answers into per-PID data and
 * mode01Values turns that data into numbers. mode01Request builds request hex in the other
 * direction.
 */
#include "j1979.h"

#include <algorithm>

namespace obd {

namespace {

// Reads data[0] without a size check; j1979Value makes sure the row's byte count is there before
// any formula runs.
double a(QByteArrayView data)
{
    return quint8(data[0]);
}

// A is the high byte: 1A F8 gives 6656 + 248 = 6904.
double ab(QByteArrayView data)
{
    return 256.0 * quint8(data[0]) + quint8(data[1]);
}

// 255 gives 100 and 128 gives about 50.2.
double percentOfA(QByteArrayView data)
{
    return a(data) * 100 / 255;
}

// Scales 255 counts to 100 over two bytes, so the result can go far above 100, up to about 25700.
double percentOfAB(QByteArrayView data)
{
    return ab(data) * 100 / 255;
}

// Spans -40 (for 0) to 215 (for 255).
double celsiusOfA(QByteArrayView data)
{
    return a(data) - 40;
}

// 128 gives 0, 0 gives -100 and 255 gives about +99.2.
double trimOfA(QByteArrayView data)
{
    return (a(data) - 128) * 100 / 128;
}

// Three units per count, 0 to 765.
double fuelPressure(QByteArrayView data)
{
    return 3 * a(data);
}

double rpm(QByteArrayView data)
{
    // 1A F8 gives 6904 / 4 = 1726.
    return ab(data) / 4;
}

double timingAdvance(QByteArrayView data)
{
    // Half a unit per count less 64: 0x80 gives 0 and 0x00 gives -64.
    return a(data) / 2 - 64;
}

double airFlow(QByteArrayView data)
{
    // 0x0190 = 400 gives 4.00.
    return ab(data) / 100;
}

double o2SensorVolts(QByteArrayView data)
{
    // Reads byte A only, although the rows using this formula declare two bytes; 0x5A = 90 gives
    // 0.45.
    return a(data) / 200;
}

double railPressure(QByteArrayView data)
{
    // Each count is worth 0.079, so 1000 counts give 79.
    return ab(data) * 0.079;
}

double railGaugePressure(QByteArrayView data)
{
    // Ten units per count.
    return ab(data) * 10;
}

// The first two bytes of the wideband PIDs and the whole of PID 44.
double equivalenceRatio(QByteArrayView data)
{
    // 0x8000 gives 1.0. For the four-byte wideband rows, bytes C and D are not read.
    return ab(data) * 2 / 65536;
}

double catalystCelsius(QByteArrayView data)
{
    // 0x1130 = 4400 gives 440 - 40 = 400.
    return ab(data) / 10 - 40;
}

double moduleVolts(QByteArrayView data)
{
    // 0x3174 = 12660 gives 12.66.
    return ab(data) / 1000;
}

double fuelRate(QByteArrayView data)
{
    // Twenty counts per unit: 0x0064 = 100 gives 5.
    return ab(data) / 20;
}

double torquePercent(QByteArrayView data)
{
    // 125 gives 0, 0 gives -125 and 255 gives 130.
    return a(data) - 125;
}

// Byte B's high nibble is the gear engaged.
double gear(QByteArrayView data)
{
    // B = 0x30 gives 3. The row declares four bytes, so j1979Value asks for all four even though
    // only B is read.
    return double(quint8(data[1]) >> 4);
}

// Lookup is linear, so row order does not matter, but each PID must appear once: pidDefinition
// returns the first match. A PID missing from this table has size 0 unless it is a support bitmap,
// and mode01Data stops reading a message at such a PID.
constexpr PidDefinition Definitions[] = {
    {0x04, 1, Quantity::Percent, Rate::EveryCycle, "LOAD", "Calculated Load", "", 1, percentOfA},
    {0x05, 1, Quantity::Temperature, Rate::Slow, "ECT", "Coolant Temp", "", 0, celsiusOfA},
    {0x06, 1, Quantity::Percent, Rate::EveryCycle, "STF", "Short Term Trim", "", 1, trimOfA},
    {0x07, 1, Quantity::Percent, Rate::EveryCycle, "LTF", "Long Term Trim", "", 1, trimOfA},
    {0x08, 1, Quantity::Percent, Rate::EveryCycle, "STF2", "Short Trim B2", "", 1, trimOfA},
    {0x09, 1, Quantity::Percent, Rate::EveryCycle, "LTF2", "Long Trim B2", "", 1, trimOfA},
    {0x0A, 1, Quantity::Pressure, Rate::EveryCycle, "FP", "Fuel Pressure", "", 1, fuelPressure},
    {0x0B, 1, Quantity::Pressure, Rate::EveryCycle, "MAP", "Manifold Press", "", 1, a},
    {0x0C, 2, Quantity::Rpm, Rate::EveryCycle, "RPM", "Engine Speed", "", 0, rpm},
    {0x0D, 1, Quantity::Speed, Rate::EveryCycle, "VSS", "Vehicle Speed", "", 1, a},
    {0x0E, 1, Quantity::Degrees, Rate::EveryCycle, "SPK", "Spark Advance", "", 1, timingAdvance},
    {0x0F, 1, Quantity::Temperature, Rate::Slow, "IAT", "Intake Air Temp", "", 0, celsiusOfA},
    {0x10, 2, Quantity::GramsPerSecond, Rate::EveryCycle, "MAFGS", "Mass Air Flow", "", 2, airFlow},
    {0x11, 1, Quantity::Percent, Rate::EveryCycle, "TPS", "Throttle Position", "", 1, percentOfA},
    {0x14, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B1S1", "O2 Sensor", "B1S1", 0,
     o2SensorVolts},
    {0x15, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B1S2", "O2 Sensor", "B1S2", 0,
     o2SensorVolts},
    {0x16, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B1S3", "O2 Sensor", "B1S3", 0,
     o2SensorVolts},
    {0x17, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B1S4", "O2 Sensor", "B1S4", 0,
     o2SensorVolts},
    {0x18, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B2S1", "O2 Sensor", "B2S1", 0,
     o2SensorVolts},
    {0x19, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B2S2", "O2 Sensor", "B2S2", 0,
     o2SensorVolts},
    {0x1A, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B2S3", "O2 Sensor", "B2S3", 0,
     o2SensorVolts},
    {0x1B, 2, Quantity::O2SensorVolts, Rate::EveryCycle, "O2B2S4", "O2 Sensor", "B2S4", 0,
     o2SensorVolts},
    {0x1F, 2, Quantity::Seconds, Rate::EveryCycle, "RUNTIME", "Run Time", "", 0, ab},
    {0x21, 2, Quantity::Distance, Rate::Slow, "MILDIST", "Distance with MIL", "", 0, ab},
    {0x22, 2, Quantity::Pressure, Rate::EveryCycle, "FRP", "Fuel Rail Press", "", 1, railPressure},
    {0x23, 2, Quantity::Pressure, Rate::EveryCycle, "FRPG", "Fuel Rail Gauge Press", "", 0,
     railGaugePressure},
    {0x24, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB1S1", "Wideband", "B1S1", 3,
     equivalenceRatio},
    {0x25, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB1S2", "Wideband", "B1S2", 3,
     equivalenceRatio},
    {0x26, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB1S3", "Wideband", "B1S3", 3,
     equivalenceRatio},
    {0x27, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB1S4", "Wideband", "B1S4", 3,
     equivalenceRatio},
    {0x28, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB2S1", "Wideband", "B2S1", 3,
     equivalenceRatio},
    {0x29, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB2S2", "Wideband", "B2S2", 3,
     equivalenceRatio},
    {0x2A, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB2S3", "Wideband", "B2S3", 3,
     equivalenceRatio},
    {0x2B, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBVB2S4", "Wideband", "B2S4", 3,
     equivalenceRatio},
    {0x2C, 1, Quantity::Percent, Rate::EveryCycle, "EGRCMD", "Commanded EGR", "", 1, percentOfA},
    {0x2D, 1, Quantity::Percent, Rate::EveryCycle, "EGRERR", "EGR Error", "", 1, trimOfA},
    {0x2E, 1, Quantity::Percent, Rate::EveryCycle, "EVAP", "Evap Purge", "", 1, percentOfA},
    {0x2F, 1, Quantity::Percent, Rate::Slow, "FUEL", "Fuel Level", "", 1, percentOfA},
    {0x30, 1, Quantity::Count, Rate::Slow, "WARMUPS", "Warm-ups since Clear", "", 0, a},
    {0x31, 2, Quantity::Distance, Rate::Slow, "CLRDIST", "Distance since Clear", "", 0, ab},
    {0x33, 1, Quantity::Pressure, Rate::Slow, "BARO", "Baro Pressure", "", 1, a},
    {0x34, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB1S1", "Wideband", "B1S1", 3,
     equivalenceRatio},
    {0x35, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB1S2", "Wideband", "B1S2", 3,
     equivalenceRatio},
    {0x36, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB1S3", "Wideband", "B1S3", 3,
     equivalenceRatio},
    {0x37, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB1S4", "Wideband", "B1S4", 3,
     equivalenceRatio},
    {0x38, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB2S1", "Wideband", "B2S1", 3,
     equivalenceRatio},
    {0x39, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB2S2", "Wideband", "B2S2", 3,
     equivalenceRatio},
    {0x3A, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB2S3", "Wideband", "B2S3", 3,
     equivalenceRatio},
    {0x3B, 4, Quantity::O2SensorLambda, Rate::EveryCycle, "WBCB2S4", "Wideband", "B2S4", 3,
     equivalenceRatio},
    {0x3C, 2, Quantity::Temperature, Rate::Slow, "CATB1S1", "Catalyst Temp", "B1S1", 0,
     catalystCelsius},
    {0x3D, 2, Quantity::Temperature, Rate::Slow, "CATB2S1", "Catalyst Temp", "B2S1", 0,
     catalystCelsius},
    {0x3E, 2, Quantity::Temperature, Rate::Slow, "CATB1S2", "Catalyst Temp", "B1S2", 0,
     catalystCelsius},
    {0x3F, 2, Quantity::Temperature, Rate::Slow, "CATB2S2", "Catalyst Temp", "B2S2", 0,
     catalystCelsius},
    {0x42, 2, Quantity::Volts, Rate::EveryCycle, "IGV", "Module Voltage", "", 2, moduleVolts},
    {0x43, 2, Quantity::Percent, Rate::EveryCycle, "ALOAD", "Absolute Load", "", 1, percentOfAB},
    {0x44, 2, Quantity::Lambda, Rate::EveryCycle, "AFRCMD", "Commanded AFR", "", 2,
     equivalenceRatio},
    {0x45, 1, Quantity::Percent, Rate::EveryCycle, "RTPS", "Relative Throttle", "", 1, percentOfA},
    {0x46, 1, Quantity::Temperature, Rate::Slow, "AAT", "Ambient Air Temp", "", 0, celsiusOfA},
    {0x47, 1, Quantity::Percent, Rate::EveryCycle, "TPSB", "Throttle Position B", "", 1,
     percentOfA},
    {0x49, 1, Quantity::Percent, Rate::EveryCycle, "APPD", "Accel Pedal D", "", 1, percentOfA},
    {0x4A, 1, Quantity::Percent, Rate::EveryCycle, "APPE", "Accel Pedal E", "", 1, percentOfA},
    {0x4C, 1, Quantity::Percent, Rate::EveryCycle, "TACCMD", "Commanded Throttle", "", 1,
     percentOfA},
    {0x52, 1, Quantity::Percent, Rate::Slow, "ETHANOL", "Ethanol Fuel", "", 1, percentOfA},
    {0x5A, 1, Quantity::Percent, Rate::EveryCycle, "RAPP", "Relative Pedal", "", 1, percentOfA},
    {0x5C, 1, Quantity::Temperature, Rate::Slow, "EOT", "Oil Temp", "", 0, celsiusOfA},
    {0x5E, 2, Quantity::FuelRate, Rate::EveryCycle, "FUELRATE", "Fuel Rate", "", 2, fuelRate},
    {0x61, 1, Quantity::Percent, Rate::EveryCycle, "DTQ", "Demanded Torque", "", 0, torquePercent},
    {0x62, 1, Quantity::Percent, Rate::EveryCycle, "ATQ", "Actual Torque", "", 0, torquePercent},
    {0xA4, 4, Quantity::Count, Rate::EveryCycle, "CGS", "Current Gear", "", 0, gear},
};

} // namespace

const PidDefinition *pidDefinition(quint8 pid)
{
    const auto found = std::find_if(std::begin(Definitions), std::end(Definitions),
                                    [pid](const PidDefinition &row) { return row.pid == pid; });
    return found == std::end(Definitions) ? nullptr : &*found;
}

int j1979DataBytes(quint8 pid)
{
    // Any PID that isSupportBitmap accepts gets four bytes before the table is consulted.
    if (isSupportBitmap(pid))
        return 4;
    const PidDefinition *definition = pidDefinition(pid);
    return definition ? definition->bytes : 0;
}

std::optional<double> j1979Value(quint8 pid, QByteArrayView data)
{
    const PidDefinition *definition = pidDefinition(pid);
    // Returns nothing for a PID with no row or with too few bytes; bytes beyond the row's count
    // are ignored.
    if (!definition || data.size() < definition->bytes)
        return std::nullopt;
    return definition->formula(data);
}

bool j1979Slow(quint8 pid)
{
    const PidDefinition *definition = pidDefinition(pid);
    return definition && definition->rate == Rate::Slow;
}

QList<quint8> j1979SupportedPids(quint8 base, QByteArrayView bitmap)
{
    QList<quint8> pids;
    // Bit 0 is the top bit of the first byte and stands for base + 1. Base 00 with first byte BE
    // (1011 1110) gives PIDs 01, 03, 04, 05, 06 and 07. Bits past the end of the bitmap are not
    // read.
    for (int bit = 0; bit < 32 && bit / 8 < bitmap.size(); ++bit) {
        if (quint8(bitmap[bit / 8]) & (0x80 >> (bit % 8)))
            pids.append(quint8(base + bit + 1));
    }
    return pids;
}

QMap<quint8, QByteArray> mode01Data(const QList<EcuMessage> &messages)
{
    QList<EcuMessage> ordered = messages;
    // Shorter headers sort first, then headers in byte order, so 7E8 comes before 7E9 and both
    // come before any eight-digit header. With headers off every ecu is empty, and the stable sort
    // keeps the order of arrival.
    std::stable_sort(ordered.begin(), ordered.end(), [](const EcuMessage &x, const EcuMessage &y) {
        return x.ecu.size() != y.ecu.size() ? x.ecu.size() < y.ecu.size() : x.ecu < y.ecu;
    });
    QMap<quint8, QByteArray> data;
    for (const EcuMessage &message : ordered) {
        const QByteArray &bytes = message.bytes;
        // Skips anything not starting with 0x41, the positive Mode 01 answer.
        if (bytes.isEmpty() || quint8(bytes[0]) != 0x41)
            continue;
        qsizetype at = 1;
        while (at < bytes.size()) {
            const quint8 pid = quint8(bytes[at]);
            const int size = j1979DataBytes(pid);
            // After an unknown PID or cut-off data, nothing later in that message can be located,
            // so the rest of the message is dropped. "41 0C 1A F8 0D 32" gives 0C: 1A F8 and 0D:
            // 32.
            if (size == 0 || at + 1 + size > bytes.size())
                break;
            // When several ECUs answer the same PID, the first in the sorted order wins.
            if (!data.contains(pid))
                data.insert(pid, bytes.mid(at + 1, size));
            at += 1 + size;
        }
    }
    return data;
}

QMap<quint8, double> mode01Values(const QList<EcuMessage> &messages)
{
    QMap<quint8, double> values;
    const QMap<quint8, QByteArray> data = mode01Data(messages);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // PIDs that have data but no formula, support bitmaps among them, are left out.
        if (const std::optional<double> value = j1979Value(it.key(), it.value()))
            values.insert(it.key(), *value);
    }
    return values;
}

QByteArray pidText(quint8 pid)
{
    // 0x0C gives "0C".
    return QByteArray::number(pid, 16).toUpper().rightJustified(2, '0');
}

QByteArray mode01Request(const QList<quint8> &pids)
{
    // {0x0C, 0x0D} gives "010C0D"; the number of PIDs is not limited here.
    QByteArray hex = "01";
    for (const quint8 pid : pids)
        hex += pidText(pid);
    return hex;
}

} // namespace obd
