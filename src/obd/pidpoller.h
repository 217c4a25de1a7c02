#pragma once

#include "adapterconnection.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

namespace obd {

struct PollerSettings : ConnectionSettings
{
    std::optional<QList<quint8>> pids; // the PIDs to read; all the car has without it
    std::optional<double> duration;    // s from the start; without it until stopped
    int pidsPerRequest = 6;            // on CAN; the standard allows up to six
    // Every PID every cycle, the slow ones every SlowEvery: the order before the PIDs on screen
    // came first, kept to measure against.
    bool everyPidEveryCycle = false;
};

// The check-engine light and the stored codes of the whole car (Mode 01 PID 01): the light is
// on when any ECU asks for it, the codes are those of all of them.
struct LightStatus
{
    bool mil = false;
    int storedCodes = 0;
};

// One polling cycle's readings, in the standard's units.
struct Reading
{
    QMap<quint8, double> values;
    // The adapter's voltage, read with the slow PIDs when the car has no PID 42.
    std::optional<double> adapterVolts;
    // In the cycles that read PID 01.
    std::optional<LightStatus> light;
};

// Reads the car's Mode 01 PIDs through the adapter: finds which it has, then reads them cycle
// after cycle, several in a request where the car takes it. The PIDs the user watches most
// (setOrder) are read every cycle; the others take turns, a few a cycle, so that each is read
// at least every SpreadCycles cycles while the watched ones update as often as the adapter
// allows.
// Faults of the car, the adapter and the link come out as events and are ridden out where that
// can be done.
class Poller
{
public:
    // The adapter's voltage is read in one cycle of this many.
    static constexpr int SlowEvery = 8;
    // Each PID not read every cycle is read at least once in this many.
    static constexpr int SpreadCycles = 20;
    // A PID that answers NO DATA this many times in a row is no longer asked for.
    static constexpr int MaxMisses = 3;
    // How often the check-engine light and the stored codes are read.
    static constexpr Instant LightEvery = std::chrono::seconds(5);

    Poller(PollerSettings settings, LinkOpener opener, Clock &clock, EventHandler events);

    void setEventHandler(EventHandler events) { connection_.setEventHandler(std::move(events)); }

    // Opens the adapter, waits for the car and finds its PIDs. False when the duration ended or a
    // stop came first. Throws AdapterError when the port cannot be opened or holds no ELM327.
    bool start();

    // The PIDs read every cycle, in order (slow ones, such as temperatures, never are), and
    // those to take their turn first among the others; PIDs the car lacks are left out. Until
    // it is called, every PID is read every cycle, the slow ones every SlowEvery.
    void setOrder(const QList<quint8> &everyCycle, const QList<quint8> &first);
    const QList<quint8> &everyCycle() const { return everyCycle_; }

    // Reads cycle after cycle until the duration ends or a stop comes, each cycle's readings
    // handed to cycle. A lost adapter is set up again, a silent car waited for.
    void run(const std::function<void(const Reading &)> &cycle);

    // The car's PIDs that are read, in order.
    const QList<quint8> &pids() const { return polled_; }
    // Those of them still asked for: not dropped for answering NO DATA.
    qsizetype pidsAsked() const { return polled_.size() - dropped_.size(); }
    // Whether the adapter's voltage is read: the car gives no PID 42.
    bool readsAdapterVoltage() const { return !polled_.contains(quint8(0x42)); }
    // Whether the car has PID 01, so that the light and the stored codes are read.
    bool readsLight() const { return readsLight_; }
    // Whether several PIDs go in one request.
    bool multiPid() const { return multiPid_; }
    qint64 pidsRead() const { return pidsRead_; }
    bool stopped() const { return connection_.stopped(); }
    const QByteArray &protocolName() const { return connection_.protocolName(); }
    Connection &connection() { return connection_; }

private:
    void discover();
    // False when the car went silent and the wait for it ended.
    bool poll(qint64 cycle, Reading &read);
    void miss(quint8 pid);
    // The PIDs of a cycle.
    QList<quint8> due(qint64 cycle);
    std::optional<LightStatus> readLight();

    PollerSettings settings_;
    Connection connection_;
    QList<quint8> polled_;
    QList<quint8> everyCycle_;
    QList<quint8> inTurn_; // the others, in the order of their turns
    qsizetype nextTurn_ = 0;
    bool ordered_ = false;
    QMap<quint8, int> misses_;
    QSet<quint8> dropped_;
    bool multiPid_ = false;
    bool readsLight_ = false;
    Instant nextLight_{};
    qint64 pidsRead_ = 0;
};

} // namespace obd
