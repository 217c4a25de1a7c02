#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace obd {

enum class Ignition { Spark, Compression };

// One of the car's self-tests. Since the codes were cleared "supported" means the car has it;
// for this drive cycle it means the test is enabled on this drive.
struct Monitor
{
    QByteArray name;
    bool supported = false;
    bool complete = false;
};

// Mode 01 PID 01: the check-engine light, how many codes are stored, and the monitors since the
// codes were last cleared.
struct MonitorStatus
{
    bool mil = false;
    int storedCodes = 0;
    Ignition ignition = Ignition::Spark;
    QList<Monitor> monitors; // the continuous ones first, then those of the ignition type
};

// Nothing when the data is shorter than the PID's four bytes.
std::optional<MonitorStatus> monitorStatus(QByteArrayView pid01);

// Mode 01 PID 41, the monitors of this drive cycle; the ignition type comes from PID 01.
std::optional<QList<Monitor>> driveCycleMonitors(QByteArrayView pid41, Ignition ignition);

// "spark ignition", "compression ignition".
QByteArray ignitionName(Ignition ignition);

// The monitors of several ECUs as one car: a monitor is supported when any ECU has it, and
// complete only when every ECU that has it says so.
QList<Monitor> carMonitors(const QList<QList<Monitor>> &ecus);

struct Verdict
{
    bool ready = false;
    QByteArray text; // one line a driver understands
};

// Whether the car would pass the readiness part of an emissions inspection: the light off and
// every supported monitor complete.
Verdict readinessVerdict(bool mil, const QList<Monitor> &monitors);

} // namespace obd
