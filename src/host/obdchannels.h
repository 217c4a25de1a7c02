#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace hostcli {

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
