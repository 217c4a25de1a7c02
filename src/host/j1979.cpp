/*
 * Turns J1979 Mode 01 PID data into values and dashboard channels. One table gives each known PID
 * its data byte count, quantity, key, name, decimals and slow flag. j1979Value decodes raw bytes
 * into a standard unit (metric, volts or equivalence ratio), and shownAs picks the unit label and
 * conversion that a presentation asks for. obdChannels combines the two for the PIDs a car
 * supports, which j1979SupportedPids reads from the support bitmaps, and it orders the resulting
 * channels as the dashboard expects.
 */
#include "j1979.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hostcli {

namespace {

// The kind of value a PID decodes to; it chooses the unit and conversion in shownAs. Millivolts
// values are still decoded in volts and become millivolts only when shown.
enum class Quantity {
    Percent,
    Temperature,
    Pressure,
    Speed,
    Distance,
    FuelRate,
    Rpm,
    Degrees,
    GramsPerSecond,
    Volts,
    Millivolts, // the narrowband O2 sensors' volts, as the dashboard's scope reads them
    Lambda,
    AirFuelRatio, // an equivalence ratio shown as the fuel's air/fuel ratio
    Seconds,
    Count,
};

// One known PID. bytes is the least data j1979Value needs; decimals sets the rounding of its
// channel; slow is only reported by j1979Slow.
struct PidEntry
{
    quint8 pid;
    quint8 bytes;
    Quantity quantity;
    const char *key; // without the %; empty where the key comes from the sensor's place
    const char *name;
    int decimals;
    bool slow;
};

// Sensor places as PID 13 counts them: two banks of up to four sensors.
constexpr std::array<const char *, 8> O2Places{"B1S1", "B1S2", "B1S3", "B1S4",
                                               "B2S1", "B2S2", "B2S3", "B2S4"};
// Catalyst PIDs 0x3C to 0x3F take these places in this order, so 0x3D is B2S1, unlike the O2
// ranges.
constexpr std::array<const char *, 4> CatalystPlaces{"B1S1", "B2S1", "B1S2", "B2S2"};

// Only PIDs listed here are decoded or given a channel; an empty key is later built from
// placeKeyPrefix and placeOf.
const std::array Entries{
    PidEntry{0x04, 1, Quantity::Percent, "LOAD", "Calculated Load", 1, false},
    PidEntry{0x05, 1, Quantity::Temperature, "ECT", "Coolant Temp", 0, true},
    PidEntry{0x06, 1, Quantity::Percent, "STF", "Short Term Trim", 1, false},
    PidEntry{0x07, 1, Quantity::Percent, "LTF", "Long Term Trim", 1, false},
    PidEntry{0x08, 1, Quantity::Percent, "STF2", "Short Trim B2", 1, false},
    PidEntry{0x09, 1, Quantity::Percent, "LTF2", "Long Trim B2", 1, false},
    PidEntry{0x0A, 1, Quantity::Pressure, "FP", "Fuel Pressure", 1, false},
    PidEntry{0x0B, 1, Quantity::Pressure, "MAP", "Manifold Press", 1, false},
    PidEntry{0x0C, 2, Quantity::Rpm, "RPM", "Engine Speed", 0, false},
    PidEntry{0x0D, 1, Quantity::Speed, "MPH", "Vehicle Speed", 1, false},
    PidEntry{0x0E, 1, Quantity::Degrees, "SPK", "Spark Advance", 1, false},
    PidEntry{0x0F, 1, Quantity::Temperature, "IAT", "Intake Air Temp", 0, true},
    PidEntry{0x10, 2, Quantity::GramsPerSecond, "MAFGS", "Mass Air Flow", 2, false},
    PidEntry{0x11, 1, Quantity::Percent, "TPS", "Throttle Position", 1, false},
    PidEntry{0x14, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x15, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x16, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x17, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x18, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x19, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x1A, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x1B, 2, Quantity::Millivolts, "", "O2 Sensor", 0, false},
    PidEntry{0x1F, 2, Quantity::Seconds, "RUNTIME", "Run Time", 0, false},
    PidEntry{0x21, 2, Quantity::Distance, "MILDIST", "Distance with MIL", 0, true},
    PidEntry{0x22, 2, Quantity::Pressure, "FRP", "Fuel Rail Press", 1, false},
    PidEntry{0x23, 2, Quantity::Pressure, "FRPG", "Fuel Rail Gauge Press", 0, false},
    PidEntry{0x24, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x25, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x26, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x27, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x28, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x29, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x2A, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x2B, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x2C, 1, Quantity::Percent, "EGRCMD", "Commanded EGR", 1, false},
    PidEntry{0x2D, 1, Quantity::Percent, "EGRERR", "EGR Error", 1, false},
    PidEntry{0x2E, 1, Quantity::Percent, "EVAP", "Evap Purge", 1, false},
    PidEntry{0x2F, 1, Quantity::Percent, "FUEL", "Fuel Level", 1, true},
    PidEntry{0x30, 1, Quantity::Count, "WARMUPS", "Warm-ups since Clear", 0, true},
    PidEntry{0x31, 2, Quantity::Distance, "CLRDIST", "Distance since Clear", 0, true},
    PidEntry{0x33, 1, Quantity::Pressure, "BARO", "Baro Pressure", 1, true},
    PidEntry{0x34, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x35, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x36, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x37, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x38, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x39, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x3A, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x3B, 4, Quantity::Lambda, "", "Wideband", 3, false},
    PidEntry{0x3C, 2, Quantity::Temperature, "", "Catalyst Temp", 0, true},
    PidEntry{0x3D, 2, Quantity::Temperature, "", "Catalyst Temp", 0, true},
    PidEntry{0x3E, 2, Quantity::Temperature, "", "Catalyst Temp", 0, true},
    PidEntry{0x3F, 2, Quantity::Temperature, "", "Catalyst Temp", 0, true},
    PidEntry{0x42, 2, Quantity::Volts, "IGV", "Module Voltage", 2, false},
    PidEntry{0x43, 2, Quantity::Percent, "ALOAD", "Absolute Load", 1, false},
    PidEntry{0x44, 2, Quantity::AirFuelRatio, "AFRCMD", "Commanded AFR", 2, false},
    PidEntry{0x45, 1, Quantity::Percent, "RTPS", "Relative Throttle", 1, false},
    PidEntry{0x46, 1, Quantity::Temperature, "AAT", "Ambient Air Temp", 0, true},
    PidEntry{0x47, 1, Quantity::Percent, "TPSB", "Throttle Position B", 1, false},
    PidEntry{0x49, 1, Quantity::Percent, "APPD", "Accel Pedal D", 1, false},
    PidEntry{0x4A, 1, Quantity::Percent, "APPE", "Accel Pedal E", 1, false},
    PidEntry{0x4C, 1, Quantity::Percent, "TACCMD", "Commanded Throttle", 1, false},
    PidEntry{0x52, 1, Quantity::Percent, "ETHANOL", "Ethanol Fuel", 1, true},
    PidEntry{0x5A, 1, Quantity::Percent, "RAPP", "Relative Pedal", 1, false},
    PidEntry{0x5C, 1, Quantity::Temperature, "EOT", "Oil Temp", 0, true},
    PidEntry{0x5E, 2, Quantity::FuelRate, "FUELRATE", "Fuel Rate", 2, false},
    PidEntry{0x61, 1, Quantity::Percent, "DTQ", "Demanded Torque", 0, false},
    PidEntry{0x62, 1, Quantity::Percent, "ATQ", "Actual Torque", 0, false},
    PidEntry{0xA4, 4, Quantity::Count, "CGS", "Current Gear", 0, false},
};

// Linear search; nullptr marks a PID this tool does not know, which callers treat as 0 bytes, no
// value or not slow.
const PidEntry *entryOf(quint8 pid)
{
    const auto found = std::find_if(Entries.begin(), Entries.end(),
                                    [pid](const PidEntry &entry) { return entry.pid == pid; });
    return found == Entries.end() ? nullptr : &*found;
}

// Both ends are included.
bool inRange(quint8 pid, quint8 first, quint8 last)
{
    return pid >= first && pid <= last;
}

// Factors from the standard metric values to US units.
constexpr double KmPerMile = 1.609344;
constexpr double PsiPerKpa = 0.1450377377;
constexpr double LitresPerGallon = 3.785411784;

// A unit label, where empty means none is appended, and the conversion from the decoded standard
// value.
struct Shown
{
    QByteArray unit;
    std::function<double(double)> convert;
};

// Only temperature, pressure, speed, distance and fuel rate change with Units::Us; for example 90
// °C shows as 194 °F and 100 kPa as about 14.5 psi.
Shown shownAs(Quantity quantity, const ObdPresentation &presentation)
{
    const bool us = presentation.units == Units::Us;
    const auto same = [](double value) { return value; };
    switch (quantity) {
    case Quantity::Percent:
        return {"%", same};
    case Quantity::Temperature:
        if (us)
            return {"°F", [](double c) { return c * 9 / 5 + 32; }};
        return {"°C", same};
    case Quantity::Pressure:
        if (us)
            return {"psi", [](double kpa) { return kpa * PsiPerKpa; }};
        return {"kPa", same};
    case Quantity::Speed:
        if (us)
            return {"MPH", [](double kmh) { return kmh / KmPerMile; }};
        return {"km/h", same};
    case Quantity::Distance:
        if (us)
            return {"mi", [](double km) { return km / KmPerMile; }};
        return {"km", same};
    case Quantity::FuelRate:
        if (us)
            return {"gal/h", [](double lph) { return lph / LitresPerGallon; }};
        return {"L/h", same};
    case Quantity::Rpm:
        return {"RPM", same};
    case Quantity::Degrees:
        return {"deg", same};
    case Quantity::GramsPerSecond:
        return {"g/s", same};
    case Quantity::Volts:
        return {"V", same};
    case Quantity::Millivolts:
        // Converted the same in both unit systems: 0.45 V shows as 450 mV.
        return {"mV", [](double volts) { return volts * 1000; }};
    case Quantity::Lambda:
        return {"Lambda", same};
    // Lambda times the presentation's stoichiometric ratio: 0.9 with 14.7 shows as 13.23, with no
    // unit label.
    case Quantity::AirFuelRatio: {
        const double stoichiometric = presentation.stoichiometric;
        return {"", [stoichiometric](double lambda) { return lambda * stoichiometric; }};
    }
    case Quantity::Seconds:
        return {"s", same};
    case Quantity::Count:
        return {"", same};
    }
    // Reached only for a value outside the enumeration.
    return {"", same};
}

// Leaves no trailing space for quantities without a unit.
QByteArray withUnit(const QByteArray &name, const QByteArray &unit)
{
    return unit.isEmpty() ? name : name + ' ' + unit;
}

// The sensor's place in its name and key: "O2 Sensor B1S2", %O2B1S2%.
QByteArray placeOf(quint8 pid)
{
    // The index counts from each range's first PID: 0x15 is B1S2, 0x2A is B2S3.
    if (inRange(pid, 0x14, 0x1B))
        return O2Places[size_t(pid - 0x14)];
    if (inRange(pid, 0x24, 0x2B))
        return O2Places[size_t(pid - 0x24)];
    if (inRange(pid, 0x34, 0x3B))
        return O2Places[size_t(pid - 0x34)];
    if (inRange(pid, 0x3C, 0x3F))
        return CatalystPlaces[size_t(pid - 0x3C)];
    return {};
}

// Any PID outside the three sensor ranges gets "CAT", so this is meant only for PIDs that have a
// place.
QByteArray placeKeyPrefix(quint8 pid)
{
    if (inRange(pid, 0x14, 0x1B))
        return "O2";
    if (inRange(pid, 0x24, 0x2B))
        return "WBV"; // the voltage-type wideband PIDs
    if (inRange(pid, 0x34, 0x3B))
        return "WBC"; // the current-type wideband PIDs
    return "CAT";
}

bool isWideband(quint8 pid)
{
    return inRange(pid, 0x24, 0x2B) || inRange(pid, 0x34, 0x3B);
}

// The order of the dashboard's instruments, as the simulated drive announces them.
constexpr std::array<const char *, 9> DashboardOrder{"%MPH%", "%RPM%",    "%SPK%", "%IGV%", "%TPS%",
                                                     "%HO1%", "%LC1AFR%", "%LTF%", "%CGS%"};

// Keys not in the list all rank after it, so stable_sort keeps them in PID order.
int dashboardRank(const QByteArray &key)
{
    for (size_t i = 0; i < DashboardOrder.size(); ++i) {
        if (key == DashboardOrder[i])
            return int(i);
    }
    return int(DashboardOrder.size());
}

} // namespace

// Every multiple of 0x20 (0x00, 0x20, 0x40, ...) is a support bitmap of four bytes; other PIDs
// take the table's count, or 0 when unknown.
int j1979DataBytes(quint8 pid)
{
    if (pid % 0x20 == 0)
        return 4;
    const PidEntry *entry = entryOf(pid);
    return entry ? entry->bytes : 0;
}

// Fewer bytes than the table gives means no value. A is the first byte, B the second, and AB is
// 256*A+B: RPM bytes 0x1A 0xF8 give 6904 / 4 = 1726.
std::optional<double> j1979Value(quint8 pid, QByteArrayView data)
{
    const PidEntry *entry = entryOf(pid);
    if (!entry || data.size() < entry->bytes)
        return std::nullopt;
    const double a = quint8(data[0]);
    // B is 0 for one-byte data; only two-byte formulas use it.
    const double b = data.size() > 1 ? quint8(data[1]) : 0;
    const double ab = 256 * a + b;
    // Narrowband volts come from A alone: A = 90 gives 0.45 V.
    if (inRange(pid, 0x14, 0x1B))
        return a / 200;
    // Equivalence ratio from the first two bytes: 0x8000 gives 1.0.
    if (isWideband(pid))
        return ab * 2 / 65536;
    // Catalyst °C: AB = 4400 gives 400.
    if (inRange(pid, 0x3C, 0x3F))
        return ab / 10 - 40;
    switch (pid) {
    case 0x04:
    case 0x11:
    case 0x2C:
    case 0x2E:
    case 0x2F:
    case 0x45:
    case 0x47:
    case 0x49:
    case 0x4A:
    case 0x4C:
    case 0x52:
    case 0x5A:
        // Full scale 255 gives 100%.
        return a * 100 / 255;
    case 0x05:
    case 0x0F:
    case 0x46:
    case 0x5C:
        return a - 40;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x2D:
        // 128 is 0%; 0 gives -100% and 255 gives about 99.2%.
        return (a - 128) * 100 / 128;
    case 0x0A:
        return 3 * a;
    case 0x0B:
    case 0x0D:
    case 0x30:
    case 0x33:
        return a;
    case 0x0C:
        return ab / 4;
    case 0x0E:
        // A = 140 gives 6 degrees.
        return a / 2 - 64;
    case 0x10:
        return ab / 100;
    case 0x1F:
    case 0x21:
    case 0x31:
        return ab;
    case 0x22:
        return ab * 0.079;
    case 0x23:
        return ab * 10;
    case 0x42:
        return ab / 1000;
    case 0x43:
        return ab * 100 / 255;
    case 0x44:
        return ab * 2 / 65536;
    case 0x5E:
        return ab / 20;
    case 0x61:
    case 0x62:
        // Torque in percent with an offset of 125: A = 125 gives 0.
        return a - 125;
    // The table's 4 bytes for 0xA4 make sure data[1] exists here.
    case 0xA4:
        // Byte B's high nibble is the gear engaged.
        return double(quint8(data[1]) >> 4);
    // A table entry with no formula here decodes to nothing.
    default:
        return std::nullopt;
    }
}

// Unknown PIDs are not slow.
bool j1979Slow(quint8 pid)
{
    const PidEntry *entry = entryOf(pid);
    return entry && entry->slow;
}

// Bit 0 is the most significant bit of the first byte and stands for base+1. With base 0x00, a
// first byte of 0xBE gives PIDs 01, 03, 04, 05, 06 and 07. A short bitmap reads only the bytes it
// has.
QList<quint8> j1979SupportedPids(quint8 base, QByteArrayView bitmap)
{
    QList<quint8> pids;
    for (int bit = 0; bit < 32 && bit / 8 < bitmap.size(); ++bit) {
        if (quint8(bitmap[bit / 8]) & (0x80 >> (bit % 8)))
            pids.append(quint8(base + bit + 1));
    }
    return pids;
}

// Converts first, then rounds to the channel's decimals: 12.345 with one decimal gives 12.3.
double ObdChannel::present(double standardValue) const
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(convert(standardValue) * scale) / scale;
    // -0.04 rounds to -0.0, which is replaced by plain 0.
    return rounded == 0 ? 0 : rounded; // no "-0"
}

QList<ObdChannel> obdChannels(const QList<quint8> &pids, const ObdPresentation &presentation,
                              bool adapterVoltage)
{
    // Sorting makes the lowest narrowband and wideband PIDs the ones that take %HO1% and %LC1AFR%.
    QList<quint8> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    QList<ObdChannel> channels;
    bool narrowbandTaken = false;
    bool widebandTaken = false;
    for (const quint8 pid : sorted) {
        const PidEntry *entry = entryOf(pid);
        if (!entry)
            continue;
        Shown shown = shownAs(entry->quantity, presentation);
        ObdChannel channel{pid, QByteArray('%' + QByteArray(entry->key) + '%'),
                           withUnit(entry->name, shown.unit), entry->decimals, shown.convert};
        // Speed always gives a %MPH% channel; with metric units a second %KPH% channel in km/h
        // follows it.
        if (pid == 0x0D) {
            // The dashboard's speedometer reads miles per hour whatever the grid shows.
            const Shown mph = shownAs(Quantity::Speed, {Units::Us, presentation.stoichiometric});
            channels.append({pid, "%MPH%", withUnit(entry->name, mph.unit), 1, mph.convert});
            if (presentation.units == Units::Us)
                continue;
            channel.key = "%KPH%";
        } else if (inRange(pid, 0x14, 0x1B)) {
            channel.description = entry->name + (' ' + placeOf(pid)) + ' ' + shown.unit;
            channel.key = narrowbandTaken ? '%' + placeKeyPrefix(pid) + placeOf(pid) + '%'
                                          : QByteArray("%HO1%");
            narrowbandTaken = true;
        } else if (isWideband(pid) && !widebandTaken) {
            const Shown afr = shownAs(Quantity::AirFuelRatio, presentation);
            channel = {pid, "%LC1AFR%", "Wideband AFR " + placeOf(pid), 2, afr.convert};
            widebandTaken = true;
        } else if (!*entry->key) {
            channel.key = '%' + placeKeyPrefix(pid) + placeOf(pid) + '%';
            channel.description = withUnit(entry->name + (' ' + placeOf(pid)), shown.unit);
        }
        channels.append(channel);
    }
    // PID 0 marks the adapter's own voltage reading. It is added only when the car has no PID
    // 0x42, so %IGV% appears at most once.
    if (adapterVoltage && !sorted.contains(quint8(0x42)))
        channels.append({0, "%IGV%", "Ignition Voltage V", 1, [](double volts) { return volts; }});
    // Dashboard keys come first in DashboardOrder's order; the stable sort leaves every other
    // channel in PID order behind them.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const ObdChannel &left, const ObdChannel &right) {
                         return dashboardRank(left.key) < dashboardRank(right.key);
                     });
    return channels;
}

} // namespace hostcli
