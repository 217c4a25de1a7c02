#pragma once

#include <QByteArrayView>

#include <array>

// The PID keys the dashboard's instruments read, shared by the dashboard and the hosts that
// feed it.
namespace dashboard {

inline constexpr QByteArrayView Speed = "%MPH%";
inline constexpr QByteArrayView EngineSpeed = "%RPM%";
inline constexpr QByteArrayView AirFlow = "%MAF%";
inline constexpr QByteArrayView Spark = "%SPK%";
inline constexpr QByteArrayView KnockRetard = "%KRS%";
inline constexpr QByteArrayView Voltage = "%IGV%";
inline constexpr QByteArrayView Throttle = "%TPS%";
inline constexpr QByteArrayView NarrowbandO2 = "%HO1%";
inline constexpr QByteArrayView WidebandAfr = "%LC1AFR%";
// The wideband meter's other source, for hosts that read a PLX sensor.
inline constexpr QByteArrayView PlxWidebandAfr = "%PLXAFR%";
inline constexpr QByteArrayView LongTermTrim = "%LTF%";
inline constexpr QByteArrayView Gear = "%CGS%";

// The keys a host announces first, in this order: one for each instrument.
inline constexpr std::array Order{Speed,       EngineSpeed,  AirFlow,  Spark,
                                  KnockRetard, Voltage,      Throttle, NarrowbandO2,
                                  WidebandAfr, LongTermTrim, Gear};

// Where the key stands in Order; Order.size() for the keys the dashboard does not show.
constexpr qsizetype dashboardRank(QByteArrayView key)
{
    for (std::size_t i = 0; i < Order.size(); ++i) {
        if (Order[i] == key)
            return qsizetype(i);
    }
    return qsizetype(Order.size());
}

} // namespace dashboard
