/*
 * Keeps an ELM327-class adapter and the car behind it usable. open() probes the port's speeds
 * until a device identifies, then setUp() configures it, raises the serial speed, waits for the
 * car and tunes the adapter's timer; after a LinkError, recover() reopens every second and sets up
 * again. Every wait goes through pause(), which clips it to the deadline and records a stopped
 * clock in stopped_. session_ is built on *link_, so openAdapter() resets and rebuilds both
 * together. Repeated complaints go through remark(), counted per kind, so that a noisy bus gives a
 * notice only at the 1st, 10th, 100th, ... time.
 */
#include "adapterconnection.h"

#include "messagetext.h"

#include <algorithm>
#include <climits>

namespace obd {

namespace {

// "10th", "100th": how often a repeated fault has come, told at each power of ten.
bool tellAgain(qint64 count)
{
    // Strips trailing zeros: 100 becomes 1 and is told, 120 becomes 12 and is not. remark()
    // increments before it calls, so the count is at least 1.
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

} // namespace

Connection::Connection(ConnectionSettings settings, LinkOpener opener, Clock &clock,
                       EventHandler events)
    : settings_(std::move(settings)), opener_(std::move(opener)), clock_(clock),
      events_(std::move(events))
{}

Connection::~Connection() = default;

void Connection::tell(Event::Kind kind, const QByteArray &message)
{
    tell({kind, message, 0, 0});
}

void Connection::tell(const Event &event)
{
    if (events_)
        events_(event);
}

// Returns true only while the deadline is still ahead, so a wait that runs all the way to the
// deadline reports false even though the clock did not stop.
bool Connection::pause(Instant until)
{
    if (deadline_)
        until = std::min(until, *deadline_);
    if (!clock_.waitUntil(until)) {
        stopped_ = true;
        return false;
    }
    return !deadline_ || clock_.now() < *deadline_;
}

void Connection::openAdapter()
{
    // The session is dropped before the link it was made on.
    session_.reset();
    link_.reset();
    QList<int> speeds = speedsToTry(settings_.port, settings_.baud, openedBaud_);
    // Where the adapter kept its power but the port went away, it is still at the raised speed.
    if (raisedBaud_ && !speeds.isEmpty() && speeds.first() != raisedBaud_) {
        speeds.removeAll(raisedBaud_);
        speeds.insert(1, raisedBaud_);
    }
    QByteArray said;
    bool saidWhole = true;
    QByteArray why;
    // Accepts a speed only when the device identifies. Across all speeds, only the first error
    // text and the first thing heard are kept, for the message below.
    std::optional<OpenedLink> opened = probeLink(speeds, opener_, [&](Link &link) {
        ElmSession session(link);
        try {
            if (session.identify(IdentifyTimeoutMs))
                return true;
        } catch (const LinkError &error) {
            // A stop is rethrown so that the probe ends instead of trying the next speed.
            if (error.kind() == LinkError::Kind::Stopped)
                throw;
            // The link was opened: what went wrong after is the device's doing.
            if (why.isEmpty())
                why = error.what();
            if (said.isEmpty())
                said = link.leftover().trimmed();
            return false;
        }
        if (said.isEmpty()) {
            said = session.heard().trimmed();
            saidWhole = session.heardWhole();
        }
        return false;
    });
    if (opened) {
        link_ = std::move(opened->link);
        baud_ = opened->baud;
        openedBaud_ = baud_;
        session_ = std::make_unique<ElmSession>(*link_);
        session_->setCountsAnswers(!settings_.plainRequests);
        // With no deadline, waits are unlimited (INT_MAX). Example: 1.2 ms left becomes 2 ms; a
        // deadline already passed gives 0.
        session_->setTimeLimit([this] {
            if (!deadline_)
                return INT_MAX;
            // Rounded up: a wait cut at the deadline must end at or after it, where an answer
            // cut short is no lost adapter.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - clock_.now());
            return int(std::clamp<qint64>(left.count(), 0, INT_MAX));
        });
        return;
    }
    // The echo of ATI or the start of an identity, cut off by the time limit: an ELM327 that
    // talks too slowly, not some other device.
    if (!saidWhole && (said.startsWith("ATI") || said.toUpper().contains("ELM")))
        throw AdapterError((settings_.port + " answers too slowly to be read: only " +
                            hosttext::quotedBytes(said) + " of its answer to ATI came within " +
                            QByteArray::number(IdentifyTimeoutMs / 1000) + " s")
                               .toStdString());
    // Reached after every speed failed. The error text and the list of speeds are appended only
    // when there is something to say.
    QByteArray message = settings_.port + " is not an ELM327 adapter: ";
    message += said.isEmpty() ? QByteArray("it does not answer ATI")
                              : "it answers ATI with " + hosttext::quotedBytes(said);
    if (!why.isEmpty())
        message += " (" + why + ')';
    if (speeds.size() > 1)
        message += " at any of " + probeSpeedsText(" and ") + " baud";
    throw AdapterError(message.toStdString());
}

bool Connection::setUp(bool tellVoltage)
{
    tell(Event::Kind::Stage, "setting up the adapter");
    // The second argument is true when the link already runs at the speed the adapter was raised
    // to earlier, as after a reopen that found it there.
    identity_ = session_->configure(settings_.protocol, baud_ && baud_ == raisedBaud_);
    raiseSpeed();
    // The first request searches when the protocol is not given.
    tell(Event::Kind::Stage,
         settings_.protocol == '0' ? "searching for the car's protocol" : "connecting to the car");
    if (!waitForCar(tellVoltage))
        return false;
    // Read only after the car answered, since with protocol '0' that first request is what makes
    // the adapter search.
    session_->readProtocol();
    protocolName_ = session_->protocolName();
    if (!settings_.plainRequests)
        tuneAnswerTimeout();
    return true;
}

void Connection::raiseSpeed()
{
    // Nothing is raised on a TCP port, when raising was not asked for, or when the link has no
    // known speed (baud_ 0).
    if (!settings_.raiseSpeed || !baud_ || isTcpPort(settings_.port))
        return;
    bool timed = false;
    // Speeds not above the current one are skipped. A Raised speed leads on to the next one above
    // it, Refused stops quietly, and Failed stops with a notice.
    for (const int baud : raiseSpeeds()) {
        if (baud <= baud_)
            continue;
        // A clone without it keeps the data sheet's 75 ms; the handshake is tried all the same.
        if (!timed)
            session_->setHandshakeTime();
        timed = true;
        switch (session_->changeSpeed(baud_, baud)) {
        case ElmSession::SpeedChange::Raised:
            baud_ = baud;
            raisedBaud_ = baud;
            continue;
        case ElmSession::SpeedChange::Refused:
            return;
        case ElmSession::SpeedChange::Failed:
            remark("speed", QByteArray::number(baud) +
                                " baud does not come through to the adapter: "
                                "staying at " +
                                QByteArray::number(baud_) + " baud");
            return;
        }
    }
}

void Connection::tuneAnswerTimeout()
{
    // A first untimed request must give data. Then three timed requests, each allowed only if the
    // count of answers is known, set the timer to twice the slowest plus 20 ms, within 100 to 1020
    // ms. Example: a slowest of 30 ms gives 80, raised to 100; 200 ms gives 420; 600 ms gives
    // 1220, cut to 1020.
    constexpr int Timings = 3;
    const QByteArray probe = "0100";
    if (session_->request(probe).kind != ElmReply::Kind::Data)
        return;
    qint64 slowest = 0;
    for (int i = 0; i < Timings; ++i) {
        if (!session_->counted(probe))
            return;
        const Instant start = clock_.now();
        if (session_->request(probe).kind != ElmReply::Kind::Data)
            return;
        slowest = std::max<qint64>(
            slowest,
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start).count());
    }
    session_->setAnswerTimeout(std::clamp<int>(int(2 * slowest + 20), LeastAnswerTimeoutMs, 1020));
}

bool Connection::waitForCar(bool tellVoltage)
{
    bool told = false;
    for (;;) {
        // Uses the long search timeout, because the adapter may still be finding the protocol.
        const ElmReply reply = session_->request("0100", ElmSession::SearchTimeoutMs);
        // After an adapter error it asks again after a second; after silence from the car, after
        // five seconds.
        Instant wait = CarRetry;
        switch (reply.kind) {
        // Before the protocol is known an answer may not read: that it came is enough.
        case ElmReply::Kind::Data:
        case ElmReply::Kind::Unreadable:
            // CarBack is told only when CarSilent was told earlier in this same call.
            if (told)
                tell(Event::Kind::CarBack, "the car answers again");
            return true;
        case ElmReply::Kind::Restarted:
            throw LinkError(LinkError::Kind::Lost, "the adapter restarted");
        case ElmReply::Kind::Error:
            remark(reply.text, "the adapter answered " + hosttext::quotedBytes(reply.text) +
                                   " while looking for the car; asking again");
            wait = LinkRetry;
            break;
        case ElmReply::Kind::NoData:
        case ElmReply::Kind::UnableToConnect:
            if (!told)
                tell(Event::Kind::CarSilent,
                     "the car does not answer (" + reply.text +
                         "): is the ignition on? Trying again every 5 seconds");
            told = true;
            break;
        }
        // The wait is split into pauses of at most a second, so a voltage is told about once a
        // second while the car is awaited.
        const Instant retry = clock_.now() + wait;
        do {
            if (tellVoltage) {
                if (const std::optional<double> volts = adapterVoltage())
                    tell({Event::Kind::Voltage, {}, 0, *volts});
            }
            if (!pause(std::min(retry, clock_.now() + LinkRetry)))
                return false;
        } while (clock_.now() < retry);
    }
}

bool Connection::open()
{
    tell(Event::Kind::Stage, "opening the adapter");
    try {
        openAdapter();
    } catch (const LinkError &error) {
        if (error.kind() == LinkError::Kind::Stopped) {
            stopped_ = true;
            return false;
        }
        throw AdapterError(openFailure(error).toStdString());
    }
    // A link lost during set-up leads to a reopen and a new set-up, for as long as reopen() keeps
    // returning true.
    for (;;) {
        try {
            if (!setUp(false))
                return false;
            tellBack();
            const std::optional<double> volts = adapterVoltage();
            QByteArray report = identity_ + " on " + settings_.port;
            // When openedBaud_ is 0, no speed is shown in the report.
            if (openedBaud_)
                report += " at " + QByteArray::number(openedBaud_) + " baud";
            if (baud_ != openedBaud_)
                report += ", link raised to " + QByteArray::number(baud_) + " baud";
            report += ": " + session_->protocolName();
            if (volts)
                report += ", " + QByteArray::number(*volts, 'f', 1) + " V";
            tell(Event::Kind::Notice, report);
            return true;
        } catch (const LinkError &error) {
            if (!reopen(error))
                return false;
        }
    }
}

QByteArray Connection::openFailure(const LinkError &error) const
{
    const QByteArray &port = settings_.port;
    const bool tcp = isTcpPort(port);
    QByteArray message = (tcp ? "cannot connect to " : "cannot open ") + port + ": " + error.what();
    // Only a permission problem or a missing device gets a hint, worded for serial or TCP.
    switch (error.kind()) {
    case LinkError::Kind::Permission:
        message += "; serial ports belong to the group dialout: join it with "
                   "'sudo usermod -aG dialout $USER' and log in again";
        break;
    case LinkError::Kind::Missing:
        message += tcp ? "; is this computer on the adapter's Wi-Fi network?"
                       : "; is the adapter plugged in? (a Bluetooth adapter needs "
                         "'sudo rfcomm bind' first)";
        break;
    case LinkError::Kind::Lost:
    case LinkError::Kind::Unusable:
    case LinkError::Kind::Stopped:
        break;
    }
    return message;
}

bool Connection::reopen(const LinkError &error)
{
    if (error.kind() == LinkError::Kind::Stopped) {
        stopped_ = true;
        return false;
    }
    // At the deadline an answer cut short is no lost adapter.
    if (!going())
        return false;
    // AdapterLost is told once per outage, since tellBack() is what clears lost_.
    if (!lost_)
        tell(Event::Kind::AdapterLost, "lost the adapter on " + settings_.port + " (" +
                                           error.what() + "); trying again every second");
    lost_ = true;
    session_.reset();
    link_.reset();
    // Each attempt comes a second after the last. An AdapterError means the device is not
    // answering as an ELM327 yet and is simply tried again; only a stop ends the loop.
    for (;;) {
        if (!pause(clock_.now() + LinkRetry))
            return false;
        try {
            openAdapter();
            return true;
        } catch (const LinkError &again) {
            if (again.kind() == LinkError::Kind::Stopped) {
                stopped_ = true;
                return false;
            }
        } catch (const AdapterError &) {
        }
    }
}

void Connection::tellBack()
{
    if (lost_)
        tell(Event::Kind::AdapterBack,
             "the adapter on " + settings_.port + " is back: " + session_->protocolName());
    lost_ = false;
}

bool Connection::recover(const LinkError &error, bool tellVoltage)
{
    // A LinkError thrown during set-up goes back to reopen(), so the loop ends only when a set-up
    // completes, or at the deadline or a stop.
    std::optional<LinkError> lost = error;
    while (lost) {
        if (!reopen(*lost))
            return false;
        lost.reset();
        try {
            if (!setUp(tellVoltage))
                return false;
        } catch (const LinkError &again) {
            lost = again;
        }
    }
    tellBack();
    return true;
}

std::optional<double> Connection::adapterVoltage()
{
    const std::optional<double> volts = session_->voltage();
    // No reading, or one from 0 to 60 V, is passed through unchanged. Example: 72.3 V is refused
    // with a notice and gives nothing.
    if (!volts || (*volts >= 0 && *volts <= MaxAdapterVolts))
        return volts;
    remark("voltage", "the adapter reads " + QByteArray::number(*volts, 'g', 6) +
                          " V at its plug, which no car has (0 to " +
                          QByteArray::number(MaxAdapterVolts) + " V): the reading is not used");
    return std::nullopt;
}

void Connection::remark(const QByteArray &kind, const QByteArray &message)
{
    // QMap starts a new kind at 0, so the first remark of a kind counts 1.
    const qint64 count = ++remarks_[kind];
    if (tellAgain(count))
        tell(Event::Kind::Notice,
             count == 1 ? message : message + " (" + QByteArray::number(count) + " times so far)");
}

ElmReply Connection::ask(const QByteArray &hex)
{
    ElmReply reply;
    // At most four tries. Data, NoData and UnableToConnect are final answers; errors and
    // unreadable answers are remarked and asked again.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        reply = session_->request(hex);
        switch (reply.kind) {
        case ElmReply::Kind::Data:
        case ElmReply::Kind::NoData:
        case ElmReply::Kind::UnableToConnect:
            return reply;
        case ElmReply::Kind::Restarted:
            throw LinkError(LinkError::Kind::Lost, "the adapter restarted");
        case ElmReply::Kind::Error:
            remark(reply.text, "the adapter answered " + hosttext::quotedBytes(reply.text) +
                                   " to " + hex + "; asking again");
            break;
        case ElmReply::Kind::Unreadable:
            // All unreadable answers share one counter, while adapter errors are counted by their
            // own text.
            remark("unreadable", reply.text.trimmed().isEmpty()
                                     ? "an empty answer to " + hex + "; asking again"
                                     : "an unreadable answer to " + hex + " (" +
                                           hosttext::quotedBytes(reply.text) + "); asking again");
            break;
        }
        // A little longer each time: a bus in trouble may need it.
        if (attempt + 1 < Attempts && !pause(clock_.now() + RetryPause * (attempt + 1)))
            break;
    }
    // When all tries fail, the last Error or Unreadable reply is returned for the caller to judge.
    return reply;
}

} // namespace obd
