/*
 * Builds the fixed table of PIDs that the simulated drive announces and rounds a value read
 * through one of them. Each entry pairs a key and a readable description with a count of decimals
 * and a function that reads one number off a DriveState. The list is built once, on the first
 * call, and every caller gets the same list by reference.
 */
#include "drivepids.h"

#include "messagetext.h"

namespace hostcli {

double DrivePid::value(const DriveState &state) const
{
    // Reads the raw number through the entry's function pointer, then rounds it to the entry's
    // decimals. For example, a speed of 42.37 with 1 decimal reports as 42.4.
    return hosttext::roundedTo(read(state), decimals);
}

namespace {

QByteArray key(QByteArrayView dashboardKey)
{
    // Copies the view into an owned QByteArray, so each table entry holds its own key bytes.
    return dashboardKey.toByteArray();
}

} // namespace

const QList<DrivePid> &drivePids()
{
    using S = const DriveState &;
    // The table is a function-local static: it is built on the first call only, that
    // initialisation is thread-safe in C++, and later calls return the same list. The lambdas
    // capture nothing, so each one converts to the plain function pointer that DrivePid::read
    // holds. The gear is cast because read must return double. Load is scaled by 100, so a load of
    // 0.35 reads as 35.0 %.
    static const QList<DrivePid> pids{
        {key(dashboard::Speed), "Vehicle Speed MPH", 1, [](S s) { return s.speedMph; }},
        {key(dashboard::EngineSpeed), "Engine Speed RPM", 0, [](S s) { return s.rpm; }},
        {key(dashboard::AirFlow), "Mass Air Flow Hz", 0, [](S s) { return s.mafHz; }},
        {key(dashboard::Spark), "Spark Advance deg", 1, [](S s) { return s.spark; }},
        {key(dashboard::KnockRetard), "Knock Retard deg", 1, [](S s) { return s.knockRetard; }},
        {key(dashboard::Voltage), "Ignition Voltage V", 1, [](S s) { return s.volts; }},
        {key(dashboard::Throttle), "Throttle Position %", 1, [](S s) { return s.throttle; }},
        {key(dashboard::NarrowbandO2), "O2 Sensor B1S1 mV", 0, [](S s) { return s.o2Mv; }},
        {key(dashboard::WidebandAfr), "Wideband AFR", 2, [](S s) { return s.afr; }},
        {key(dashboard::LongTermTrim), "Long Term Trim %", 1, [](S s) { return s.longTrim; }},
        {key(dashboard::Gear), "Current Gear", 0, [](S s) { return double(s.gear); }},
        {"%ECT%", "Coolant Temp F", 0, [](S s) { return s.coolantF; }},
        {"%IAT%", "Intake Air Temp F", 0, [](S s) { return s.intakeF; }},
        {"%MAP%", "Manifold Press kPa", 1, [](S s) { return s.mapKpa; }},
        {"%LOAD%", "Calculated Load %", 1, [](S s) { return 100 * s.load; }},
        {"%IDC%", "Injector Duty %", 1, [](S s) { return s.injectorDuty; }},
        {"%STF%", "Short Term Trim %", 1, [](S s) { return s.shortTrim; }},
        {"%IPW%", "Injector Pulse ms", 2, [](S s) { return s.injectorMs; }},
        {"%AFRCMD%", "Commanded AFR", 1, [](S s) { return s.commandedAfr; }},
        {"%HO2%", "O2 Sensor B1S2 mV", 0, [](S s) { return s.postCatO2Mv; }},
        {"%OILP%", "Oil Pressure psi", 0, [](S s) { return s.oilPsi; }},
        {"%TFT%", "Trans Fluid Temp F", 0, [](S s) { return s.transF; }},
        {"%TCCSLIP%", "Converter Slip RPM", 0, [](S s) { return s.converterSlip; }},
        {"%BARO%", "Baro Pressure kPa", 1, [](S s) { return s.baroKpa; }},
        {"%AAT%", "Ambient Air Temp F", 0, [](S s) { return s.ambientF; }},
        {"%FUEL%", "Fuel Level %", 1, [](S s) { return s.fuelLevel; }},
        {"%TRIP%", "Trip Distance mi", 2, [](S s) { return s.tripMiles; }},
    };
    return pids;
}

} // namespace hostcli
