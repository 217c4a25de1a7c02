/*
 * Decodes the readiness monitors in the data bytes of Mode 01 PIDs 01 and 41, merges the monitors
 * of several ECUs and turns them into an inspection verdict. monitorsOf decodes bytes B to D for
 * both PIDs. The ignition type picks the names that bytes C and D carry: PID 01 holds it in byte B
 * bit 3, while for PID 41 the caller must supply it. carMonitors combines the ECUs by monitor
 * name, and readinessVerdict reads the combined list.
 */
#include "readiness.h"

#include <array>

namespace obd {

namespace {

// Byte B, bits 0 to 2 (supported) and 4 to 6 (incomplete).
constexpr std::array<const char *, 3> ContinuousMonitors{"misfire", "fuel system",
                                                         "comprehensive components"};

// Bytes C (supported) and D (incomplete), bit 0 first; null where the bit is reserved.
constexpr std::array<const char *, 8> SparkMonitors{
    "catalyst",        "heated catalyst", "evaporative system",   "secondary air system",
    "A/C refrigerant", "oxygen sensor",   "oxygen sensor heater", "EGR/VVT system",
};
// The bits with nullptr get no Monitor.
constexpr std::array<const char *, 8> CompressionMonitors{
    "NMHC catalyst", "NOx/SCR aftertreatment", nullptr,     "boost pressure",
    nullptr,         "exhaust gas sensor",     "PM filter", "EGR/VVT system",
};

// For the continuous monitors, bit n means supported and bit n+4 means incomplete. For example, b
// = 0x13 gives misfire supported and incomplete, fuel system supported and complete, and
// components unsupported, with complete still true.
QList<Monitor> monitorsOf(quint8 b, quint8 c, quint8 d, Ignition ignition)
{
    QList<Monitor> monitors;
    for (size_t bit = 0; bit < ContinuousMonitors.size(); ++bit) {
        monitors.append({ContinuousMonitors[bit], bool(b & (1u << bit)), !(b & (0x10u << bit))});
    }
    // Bytes C and D use the same bit position: C says whether the monitor is supported and D
    // whether it is incomplete.
    const auto &names = ignition == Ignition::Spark ? SparkMonitors : CompressionMonitors;
    for (size_t bit = 0; bit < names.size(); ++bit) {
        if (names[bit])
            monitors.append({names[bit], bool(c & (1u << bit)), !(d & (1u << bit))});
    }
    return monitors;
}

// {a, b, c} gives "a, b and c"; a single name stands alone, and no names give an empty result.
QByteArray listed(const QByteArrayList &names)
{
    if (names.size() <= 1)
        return names.join();
    return names.mid(0, names.size() - 1).join(", ") + " and " + names.last();
}

} // namespace

std::optional<MonitorStatus> monitorStatus(QByteArrayView pid01)
{
    if (pid01.size() < 4)
        return std::nullopt;
    const quint8 a = quint8(pid01[0]);
    const quint8 b = quint8(pid01[1]);
    MonitorStatus status;
    // Byte A's bit 7 is the light and its low seven bits are the code count, from 0 to 127: a =
    // 0x83 means the light is on with 3 codes.
    status.mil = a & 0x80;
    status.storedCodes = a & 0x7F;
    status.ignition = b & 0x08 ? Ignition::Compression : Ignition::Spark;
    status.monitors = monitorsOf(b, quint8(pid01[2]), quint8(pid01[3]), status.ignition);
    return status;
}

std::optional<QList<Monitor>> driveCycleMonitors(QByteArrayView pid41, Ignition ignition)
{
    if (pid41.size() < 4)
        return std::nullopt;
    // Byte A of PID 41 is skipped, and byte B's bit 3 is not read here, which is why the ignition
    // comes from the caller.
    return monitorsOf(quint8(pid41[1]), quint8(pid41[2]), quint8(pid41[3]), ignition);
}

QByteArray ignitionName(Ignition ignition)
{
    return ignition == Ignition::Spark ? "spark ignition" : "compression ignition";
}

QList<Monitor> carMonitors(const QList<QList<Monitor>> &ecus)
{
    QList<Monitor> car;
    for (const QList<Monitor> &monitors : ecus) {
        for (const Monitor &monitor : monitors) {
            auto found = std::find_if(car.begin(), car.end(), [&](const Monitor &known) {
                return known.name == monitor.name;
            });
            // A monitor new to the car starts with complete set to true. complete is then ANDed
            // only over the ECUs that support the monitor, so an ECU without it cannot make it
            // incomplete, while one incomplete ECU makes it incomplete for the whole car.
            if (found == car.end()) {
                car.append({monitor.name, monitor.supported, true});
                found = car.end() - 1;
            }
            if (monitor.supported) {
                found->supported = true;
                found->complete = found->complete && monitor.complete;
            }
        }
    }
    return car;
}

Verdict readinessVerdict(bool mil, const QList<Monitor> &monitors)
{
    QByteArrayList incomplete;
    qsizetype supported = 0;
    for (const Monitor &monitor : monitors) {
        if (!monitor.supported)
            continue;
        ++supported;
        if (!monitor.complete)
            incomplete.append(monitor.name);
    }
    // When no monitor is supported, the verdict is false, with a message saying readiness is
    // unknown.
    if (supported == 0)
        return {false, "readiness unknown: the car reports no monitors"};
    QByteArrayList reasons;
    if (mil)
        reasons.append("the check-engine light is on");
    // With catalyst and evaporative system incomplete, the reason reads "catalyst and evaporative
    // system are incomplete: drive the car until they complete".
    if (!incomplete.isEmpty())
        reasons.append(listed(incomplete) + (incomplete.size() == 1 ? " is" : " are") +
                       " incomplete: drive the car until " +
                       (incomplete.size() == 1 ? "it completes" : "they complete"));
    if (!reasons.isEmpty())
        return {false, "not ready for inspection: " + reasons.join("; ")};
    return {true, "ready for inspection: the check-engine light is off and " +
                      (supported == 1 ? QByteArray("the one supported monitor is complete")
                                      : "all " + QByteArray::number(supported) +
                                            " supported monitors are complete")};
}

} // namespace obd
