#pragma once

#include <QByteArray>

#include <functional>
#include <stdexcept>

namespace obd {

// An adapter that cannot be used at all; the message says why and what to do about it.
class AdapterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What happens to the adapter and the car while they are read. Every event but Voltage and
// PidDropped carries a message fit to tell the user as it is; a Stage's is a few words for a
// display of the host's state, not worth a line of its own.
struct Event
{
    enum class Kind {
        Notice,      // the adapter set up, the PIDs found, an error ridden out, ...
        AdapterLost, // the link went; it is opened again every second
        AdapterBack, // the adapter answers again and is set up as before
        CarSilent,   // the car does not answer: mostly the ignition is off
        CarBack,     // the car answers again
        Voltage,     // the adapter's reading at its plug, while the car is silent: volts
        PidDropped,  // pid answers NO DATA over and over and is no longer asked for
        Stage,       // the way to the car's data: opening the adapter, setting it up, ...
    };
    Kind kind = Kind::Notice;
    QByteArray message;
    quint8 pid = 0;
    double volts = 0;
};

using EventHandler = std::function<void(const Event &)>;

} // namespace obd
