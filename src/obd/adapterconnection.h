#pragma once

#include "adapterlink.h"
#include "elmsession.h"
#include "obdclock.h"
#include "obdevents.h"

#include <QByteArray>
#include <QMap>

#include <memory>
#include <optional>

namespace obd {

struct ConnectionSettings
{
    QByteArray port;         // a serial device, or tcp:HOST:PORT
    std::optional<int> baud; // without it the probe speeds are tried
    char protocol = '0';     // as ATSP takes it; '0' searches
    // Requests without their count of answers and the adapter's timer left as it is: to
    // measure what those save.
    bool plainRequests = false;
    // After the set-up on a serial port, ask the adapter for a faster speed (AT BRD).
    bool raiseSpeed = false;
};

// An ELM327-class adapter with a car behind it, kept usable: opened at a speed it answers at,
// set up, the car waited for, and after a lost link opened and set up again. Requests go through
// session(); ask() rides out the adapter's errors. Waits end at the deadline or a stop.
class Connection
{
public:
    // An adapter error is asked again this many times before the request is given up.
    static constexpr int Attempts = 4;
    static constexpr Instant CarRetry = std::chrono::seconds(5);
    static constexpr Instant LinkRetry = std::chrono::seconds(1);
    static constexpr Instant RetryPause = std::chrono::milliseconds(50);
    static constexpr double MaxAdapterVolts = 60;
    // The least the adapter's timer is set to: SAE J1979 gives an ECU 50 ms to answer, and the
    // link's own time comes on top.
    static constexpr int LeastAnswerTimeoutMs = 100;
    // How long a device is given to answer ATI, at each speed tried.
    static constexpr int IdentifyTimeoutMs = 1000;

    Connection(ConnectionSettings settings, LinkOpener opener, Clock &clock, EventHandler events);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setEventHandler(EventHandler events) { events_ = std::move(events); }
    // No wait goes past it.
    void setDeadline(std::optional<Instant> deadline) { deadline_ = deadline; }

    // Opens the link, sets the adapter up and waits for the car. False when the deadline or a
    // stop came first. Throws AdapterError when the port cannot be opened or holds no ELM327.
    bool open();

    // Waits for the car to answer again, telling the adapter's voltage meanwhile when
    // tellVoltage is set. False on the deadline or a stop. Throws LinkError.
    bool waitForCar(bool tellVoltage);
    // After a lost link: the adapter opened and set up again, every second until it answers,
    // the car waited for as waitForCar does. False on the deadline or a stop.
    bool recover(const LinkError &error, bool tellVoltage);

    // Sends a request and reads the answer, asking again after the adapter's errors and
    // unreadable answers. Throws LinkError, also when the adapter restarted.
    ElmReply ask(const QByteArray &hex);

    // The adapter's reading of the voltage at its plug, when it is one a car can have (0 to
    // 60 V); another is refused with a notice. Throws LinkError.
    std::optional<double> adapterVoltage();

    ElmSession &session() { return *session_; }
    // The protocol the car was last read with; it stays while the adapter is lost.
    const QByteArray &protocolName() const { return protocolName_; }
    // Waits until then or the deadline; false on the deadline or a stop.
    bool pause(Instant until);
    bool going() { return pause(clock_.now()); }
    bool stopped() const { return stopped_; }
    Clock &clock() { return clock_; }
    const ConnectionSettings &settings() const { return settings_; }

    // Tells a message once, then at its 10th, 100th, ... time, kind telling them apart.
    void remark(const QByteArray &kind, const QByteArray &message);
    void tell(Event::Kind kind, const QByteArray &message);
    void tell(const Event &event);

private:
    void openAdapter();
    bool setUp(bool tellVoltage);
    void tellBack();
    // Asks the adapter for the raise speeds above the link's in turn, up to the first it does
    // not take.
    void raiseSpeed();
    // Sets the adapter's timer from the car's answer times, measured with the count of
    // answers given so that the timer itself is not in them.
    void tuneAnswerTimeout();
    // After a lost link: opens the adapter again, every second until it answers.
    bool reopen(const LinkError &error);
    QByteArray openFailure(const LinkError &error) const;

    ConnectionSettings settings_;
    LinkOpener opener_;
    Clock &clock_;
    EventHandler events_;
    std::optional<Instant> deadline_;
    bool stopped_ = false;
    bool lost_ = false;

    std::unique_ptr<Link> link_;
    std::unique_ptr<ElmSession> session_;
    int baud_ = 0;       // the link's speed now
    int openedBaud_ = 0; // the speed the adapter answered at when it was opened
    int raisedBaud_ = 0; // the speed it was last raised to: it keeps it until a reset or power-off
    QByteArray identity_;
    QByteArray protocolName_;
    QMap<QByteArray, qint64> remarks_;
};

} // namespace obd
