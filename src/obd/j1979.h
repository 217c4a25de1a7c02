#pragma once

#include "elmreply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>

#include <optional>

namespace obd {

// What a Mode 01 PID measures, in the standard's own unit.
enum class Quantity {
    Percent,
    Temperature, // °C
    Pressure,    // kPa
    Speed,       // km/h
    Distance,    // km
    FuelRate,    // L/h
    Rpm,
    Degrees,
    GramsPerSecond,
    Volts,
    O2SensorVolts,  // a narrowband O2 sensor's output, V
    O2SensorLambda, // a wideband O2 sensor's equivalence ratio
    Lambda,         // an equivalence ratio the engine is commanded to
    Seconds,
    Count,
};

// How often a PID is worth reading.
enum class Rate {
    EveryCycle,
    Slow, // temperatures, fuel level, pressures of the air outside, distances
};

// A Mode 01 PID as SAE J1979 defines it and this library decodes it.
struct PidDefinition
{
    quint8 pid;
    quint8 bytes; // the data bytes of its answer
    Quantity quantity;
    Rate rate;
    const char *mnemonic; // short and unique: "RPM", "O2B1S2"
    const char *name;     // "Engine Speed"; with place, "O2 Sensor" for "O2 Sensor B1S2"
    const char *place;    // the sensor's place ("B1S2"), or empty
    int decimals;         // what the formula's resolution is worth showing
    // The value from the data bytes (at least `bytes` of them).
    double (*formula)(QByteArrayView data);
};

// The PID's definition; nothing for a PID this library does not decode (the support bitmaps
// among them).
const PidDefinition *pidDefinition(quint8 pid);

// Whether the PID is a support bitmap (00, 20, 40, ...).
constexpr bool isSupportBitmap(quint8 pid)
{
    return pid % 0x20 == 0;
}

// How many data bytes a Mode 01 answer carries for the PID: 4 for the support bitmaps, the
// standard's size for every PID decoded, 0 for the others.
int j1979DataBytes(quint8 pid);

// The PID's value by its formula; nothing for a PID not decoded or data too short for it.
std::optional<double> j1979Value(quint8 pid, QByteArrayView data);

// Whether the PID changes slowly: it is read every few polling cycles only.
bool j1979Slow(quint8 pid);

// The PIDs of a support bitmap answer: bit 7 of the first byte is base + 1, and so on.
QList<quint8> j1979SupportedPids(quint8 base, QByteArrayView bitmap);

// The data of each Mode 01 PID in the messages, which may hold several PIDs each (as the
// answers to a request for several do). A PID of unknown size ends its message. Where several
// ECUs give the same PID, the first by header wins.
QMap<quint8, QByteArray> mode01Data(const QList<EcuMessage> &messages);

// The values of the PIDs in the messages that decode.
QMap<quint8, double> mode01Values(const QList<EcuMessage> &messages);

// "0C" for PID 0x0C.
QByteArray pidText(quint8 pid);

// The Mode 01 request for the PIDs: "010C0D".
QByteArray mode01Request(const QList<quint8> &pids);

} // namespace obd
