// What the emulator is told on its command line: the car, the adapter's quirks and the faults.
#pragma once

#include "car.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace elm327 {

struct Faults
{
    struct Error
    {
        QByteArray text;
        int every = 0;
    };
    struct Vanish
    {
        qint64 afterMs = 0;
        qint64 forMs = 0;
    };

    std::set<quint8> noData;
    int unableToConnect = 0;
    std::vector<Error> errors;
    int noisePercent = 0;
    bool garbage = false;
    std::optional<Vanish> vanish;
    // Mode 04 is refused as with the engine running: 7F 04 22.
    bool refuseClear = false;
};

// What the adapter does with AT BRD, the request for another serial speed.
enum class BaudSwitch {
    Works,   // the data sheet's handshake
    Refused, // a chip or clone without it: "?"
    Breaks,  // "OK", but nothing comes through at the new speed (a Bluetooth clone whose radio
             // stays at the old one): the adapter hears no return and goes back
};

struct AdapterOptions
{
    Car car;
    QByteArray id = "ELM327 v1.5";
    bool echoStuck = false;
    // A clone without headers: ATH1 answers "?".
    bool noHeaders = false;
    bool linefeeds = false;
    // What ATRV reads while the car runs; unset means the drive's voltage.
    std::optional<double> volts;
    // What ATRV answers whatever the car does, as it is ("1E308V"); unset reads the volts.
    std::optional<QByteArray> voltsText;
    // Latency of each OBD request; unset means that of a real adapter on the car's bus.
    std::optional<int> delayMs;
    // After the last answer the adapter waits out its timer (ATST) for more before the prompt,
    // unless the request gave the count of answers and they came.
    bool answerWait = false;
    // A chip before v1.3: a request with the count of answers is refused with "?".
    bool refuseCounts = false;
    // The serial speed at power-up and after ATZ. Set, bytes take the line's time (ten bits
    // each), and what goes between a client at another speed and the adapter is noise.
    std::optional<int> baud;
    BaudSwitch baudSwitch = BaudSwitch::Works;
    std::map<quint8, QByteArray> values;
    Faults faults;
    quint32 seed = 1;
};

struct CommandLine
{
    QString ptyLink;
    std::optional<quint16> tcpPort;
    AdapterOptions adapter;
};

// Reads the adapter's faults as written on the command line (no-data:0C, error:CAN ERROR:5, ...)
// into faults.
bool addFault(Faults &faults, const QString &fault, QString *error);

std::optional<CommandLine> parseCommandLine(const QStringList &arguments, QString *error);

} // namespace elm327
