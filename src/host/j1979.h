#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>

namespace hostcli {

// How many data bytes a Mode 01 answer carries for the PID: 4 for the support bitmaps (00, 20,
// 40, ...), the standard's size for every PID this tool decodes, 0 for the others.
int j1979DataBytes(quint8 pid);

// The PID's value by the SAE J1979 formula, in the standard's own units: %, °C, kPa, rpm, km/h,
// degrees, g/s, V (O2 sensors and module), equivalence ratio (lambda), L/h, s, km, gear.
// Nothing for a PID this tool does not decode or data too short for it.
std::optional<double> j1979Value(quint8 pid, QByteArrayView data);

// Whether the PID changes slowly (temperatures, fuel level, pressures of the air outside,
// distances): it is read every few polling cycles only.
bool j1979Slow(quint8 pid);

// The PIDs of a support bitmap answer: bit 7 of the first byte is base + 1, and so on.
QList<quint8> j1979SupportedPids(quint8 base, QByteArrayView bitmap);

enum class Units { Us, Metric };

// How the values are shown.
struct ObdPresentation
{
    Units units = Units::Us;
    double stoichiometric = 14.7; // air/fuel ratio at lambda 1: gasoline
};

// One item of the DATA packets: a key, its description with the unit, and how it is made of
// the PID's standard value. A PID may give several (road speed in km/h and the dashboard's mph).
struct ObdChannel
{
    quint8 pid = 0; // 0: the adapter's own voltage reading (ATRV)
    QByteArray key;
    QByteArray description;
    int decimals = 0;
    std::function<double(double)> convert;

    // The value as the programs get it, rounded to the channel's decimals.
    double present(double standardValue) const;
};

// The channels for the PIDs that are read (in any order), the dashboard's keys first, then
// the others by PID. The dashboard's keys are filled where the car has a source for them, in
// the dashboard's own units: the first O2 sensor gives %HO1%, the first wideband sensor
// %LC1AFR%, PID 42 %IGV% (or, without it, the adapter's voltage when adapterVoltage is set).
QList<ObdChannel> obdChannels(const QList<quint8> &pids, const ObdPresentation &presentation,
                              bool adapterVoltage);

} // namespace hostcli
