#include "obddrive.h"

#include "packettext.h"
#include "readiness.h"
#include "troublecodes.h"

#include <algorithm>

namespace hostcli {

namespace {

// What an adapter said, fit for a message: one line, the bytes that are not printable as \xNN.
QByteArray quoted(const QByteArray &text)
{
    const QByteArray line = text.simplified();
    QByteArray shown;
    for (const char c : line.left(40)) {
        if (c >= ' ' && c <= '~')
            shown += c;
        else
            shown += "\\x" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
    }
    if (line.size() > 40)
        shown += "...";
    return '\'' + shown + '\'';
}

QByteArray requestText(const QList<quint8> &pids)
{
    QByteArray hex = "01";
    for (const quint8 pid : pids)
        hex += pidText(pid);
    return hex;
}

// "10th", "100th": how often a repeated fault has come, told at each power of ten.
bool tellAgain(qint64 count)
{
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

} // namespace

QByteArray pidText(quint8 pid)
{
    return QByteArray::number(pid, 16).toUpper().rightJustified(2, '0');
}

ObdDrive::ObdDrive(ObdSettings settings, LinkOpener opener, Clock &clock, Notice notice)
    : settings_(std::move(settings)), opener_(std::move(opener)), clock_(clock),
      notice_(std::move(notice))
{}

ObdDrive::~ObdDrive() = default;

const QByteArray &ObdDrive::protocolName() const
{
    static const QByteArray none;
    return session_ ? session_->protocolName() : none;
}

bool ObdDrive::pause(Instant until)
{
    if (deadline_)
        until = std::min(until, *deadline_);
    if (!clock_.waitUntil(until)) {
        stopped_ = true;
        return false;
    }
    return !deadline_ || clock_.now() < *deadline_;
}

bool ObdDrive::going()
{
    return pause(clock_.now());
}

void ObdDrive::openAdapter()
{
    session_.reset();
    link_.reset();
    QList<int> bauds;
    if (isTcpPort(settings_.port)) {
        bauds = {0};
    } else if (settings_.baud) {
        bauds = {*settings_.baud};
    } else {
        if (baud_)
            bauds.append(baud_);
        for (const int baud : ProbeBauds) {
            if (baud != baud_)
                bauds.append(baud);
        }
    }
    QByteArray said;
    for (const int baud : bauds) {
        link_ = opener_(baud);
        session_ = std::make_unique<ElmSession>(*link_);
        if (session_->identify(1000)) {
            baud_ = baud;
            return;
        }
        if (said.isEmpty())
            said = session_->heard().trimmed();
        session_.reset();
        link_.reset();
    }
    QByteArray message = settings_.port + " is not an ELM327 adapter: ";
    message += said.isEmpty() ? QByteArray("it does not answer ATI")
                              : "it answers ATI with " + quoted(said);
    if (bauds.size() > 1)
        message += " at any of 38400, 9600, 115200, 230400 and 500000 baud";
    throw AdapterError(message.toStdString());
}

bool ObdDrive::setUp(PacketFeed *feed, char separator)
{
    identity_ = session_->configure(settings_.protocol);
    if (!waitForCar(feed, separator))
        return false;
    session_->readProtocol();
    return true;
}

bool ObdDrive::waitForCar(PacketFeed *feed, char separator)
{
    bool told = false;
    for (;;) {
        const ElmReply reply = session_->request("0100", ElmSession::SearchTimeoutMs);
        Instant wait = CarRetry;
        switch (reply.kind) {
        // Before the protocol is known an answer may not read: that it came is enough.
        case ElmReply::Kind::Data:
        case ElmReply::Kind::Unreadable:
            if (told)
                notice_("the car answers again");
            return true;
        case ElmReply::Kind::Restarted:
            throw LinkError(LinkError::Kind::Lost, "the adapter restarted");
        case ElmReply::Kind::Error:
            remark(reply.text, "the adapter answered " + quoted(reply.text) +
                                   " while looking for the car; asking again");
            wait = LinkRetry;
            break;
        case ElmReply::Kind::NoData:
        case ElmReply::Kind::UnableToConnect:
            if (!told)
                notice_("the car does not answer (" + reply.text +
                        "): is the ignition on? Trying again every 5 seconds");
            told = true;
            break;
        }
        const Instant retry = clock_.now() + wait;
        do {
            // The adapter's voltage keeps the dashboard's voltmeter and the grid's watchdog
            // going while the car is silent.
            if (feed) {
                if (const std::optional<double> volts = session_->voltage()) {
                    DataText data(separator);
                    data.add("%IGV%", *volts);
                    feed->deliver(data.take());
                }
            }
            if (!pause(std::min(retry, clock_.now() + LinkRetry)))
                return false;
        } while (clock_.now() < retry);
    }
}

bool ObdDrive::start(bool findPids)
{
    if (settings_.duration)
        deadline_ = clock_.now() + Instant(qint64(*settings_.duration * 1e9));
    try {
        openAdapter();
    } catch (const LinkError &error) {
        throw AdapterError(openFailure(error).toStdString());
    }
    for (;;) {
        try {
            if (!setUp(nullptr, '.'))
                return false;
            tellBack();
            const std::optional<double> volts = session_->voltage();
            QByteArray report = identity_ + " on " + settings_.port;
            if (baud_)
                report += " at " + QByteArray::number(baud_) + " baud";
            report += ": " + session_->protocolName();
            if (volts)
                report += ", " + QByteArray::number(*volts, 'f', 1) + " V";
            notice_(report);
            if (findPids)
                discover();
            return true;
        } catch (const LinkError &error) {
            if (!reopen(error))
                return false;
        }
    }
}

QByteArray ObdDrive::openFailure(const LinkError &error) const
{
    const QByteArray &port = settings_.port;
    const bool tcp = isTcpPort(port);
    QByteArray message = (tcp ? "cannot connect to " : "cannot open ") + port + ": " + error.what();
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
        break;
    }
    return message;
}

bool ObdDrive::reopen(const LinkError &error)
{
    if (!lost_)
        notice_("lost the adapter on " + settings_.port + " (" + error.what() +
                "); trying again every second");
    lost_ = true;
    session_.reset();
    link_.reset();
    for (;;) {
        if (!pause(clock_.now() + LinkRetry))
            return false;
        try {
            openAdapter();
            return true;
        } catch (const LinkError &) {
        } catch (const AdapterError &) {
        }
    }
}

void ObdDrive::tellBack()
{
    if (lost_)
        notice_("the adapter on " + settings_.port + " is back: " + session_->protocolName());
    lost_ = false;
}

void ObdDrive::discover()
{
    QSet<quint8> supported;
    for (int base = 0; base <= 0xE0; base += 0x20) {
        const ElmReply reply = ask(requestText({quint8(base)}));
        if (reply.kind != ElmReply::Kind::Data)
            break;
        // Each ECU answers for the PIDs it has: the car has all of them together.
        for (const EcuMessage &message : reply.messages) {
            const QMap<quint8, QByteArray> data = mode01Data({message});
            if (data.contains(quint8(base))) {
                for (const quint8 pid : j1979SupportedPids(quint8(base), data[quint8(base)]))
                    supported.insert(pid);
            }
        }
        if (!supported.contains(quint8(base + 0x20)))
            break;
    }

    QList<quint8> readable;
    for (const quint8 pid : supported) {
        if (pid % 0x20 != 0 && j1979DataBytes(pid) > 0)
            readable.append(pid);
    }
    std::sort(readable.begin(), readable.end());
    if (settings_.pids) {
        QByteArrayList missing;
        polled_.clear();
        for (const quint8 pid : *settings_.pids) {
            if (readable.contains(pid))
                polled_.append(pid);
            else
                missing.append(pidText(pid));
        }
        if (!missing.isEmpty())
            notice_("the car does not have PID " + missing.join(", ") + ": left out");
    } else {
        polled_ = readable;
    }
    channels_ = obdChannels(polled_, settings_.presentation, true);
    readsLight_ = supported.contains(quint8(0x01));
    if (readsLight_) {
        const auto same = [](double value) { return value; };
        channels_.append({0x01, "%MIL%", "Check Engine Light", 0, same});
        channels_.append({0x01, "%DTCCNT%", "Stored Codes", 0, same});
    }

    QList<quint8> fast;
    for (const quint8 pid : polled_) {
        if (!j1979Slow(pid))
            fast.append(pid);
    }
    multiPid_ = false;
    if (session_->framing().can && settings_.pidsPerRequest > 1 && fast.size() >= 2) {
        const QMap<quint8, QByteArray> data = mode01Data(ask(requestText(fast.first(2))).messages);
        multiPid_ = data.contains(fast[0]) && data.contains(fast[1]);
        if (!multiPid_)
            notice_("the car answers one PID per request");
    }
    notice_("the car has " + QByteArray::number(supported.size()) + " PIDs; reading " +
            QByteArray::number(polled_.size()) +
            (multiPid_ ? ", up to " + QByteArray::number(settings_.pidsPerRequest) + " in a request"
                       : QByteArray()));
}

QByteArray ObdDrive::initText() const
{
    QList<PidAnnouncement> announcements;
    for (const ObdChannel &channel : channels_)
        announcements.append({channel.key, channel.description});
    return hostcli::initText(announcements);
}

void ObdDrive::remark(const QByteArray &kind, const QByteArray &message)
{
    const qint64 count = ++remarks_[kind];
    if (tellAgain(count))
        notice_(count == 1 ? message
                           : message + " (" + QByteArray::number(count) + " times so far)");
}

ElmReply ObdDrive::ask(const QByteArray &hex)
{
    ElmReply reply;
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
            remark(reply.text,
                   "the adapter answered " + quoted(reply.text) + " to " + hex + "; asking again");
            break;
        case ElmReply::Kind::Unreadable:
            remark("unreadable", "an unreadable answer to " + hex + " (" + quoted(reply.text) +
                                     "); asking again");
            break;
        }
    }
    return reply;
}

QByteArray ObdDrive::nameOf(quint8 pid) const
{
    for (const ObdChannel &channel : channels_) {
        if (channel.pid == pid)
            return channel.description;
    }
    return {};
}

void ObdDrive::miss(quint8 pid)
{
    if (++misses_[pid] < MaxMisses)
        return;
    dropped_.insert(pid);
    notice_("PID " + pidText(pid) + " (" + nameOf(pid) + ") answers NO DATA " +
            QByteArray::number(MaxMisses) + " times in a row: no longer asked for");
}

bool ObdDrive::poll(qint64 cycle, Cycle &read, PacketFeed &feed, char separator)
{
    const bool slowTurn = cycle % SlowEvery == 0;
    QList<quint8> due;
    for (const quint8 pid : polled_) {
        if (!dropped_.contains(pid) && (slowTurn || !j1979Slow(pid)))
            due.append(pid);
    }
    const qsizetype perRequest = multiPid_ ? settings_.pidsPerRequest : 1;
    QList<quint8> missed;
    bool anyAnswer = false;
    for (qsizetype at = 0; at < due.size(); at += perRequest) {
        const QList<quint8> asked = due.mid(at, perRequest);
        const ElmReply reply = ask(requestText(asked));
        if (reply.kind == ElmReply::Kind::UnableToConnect)
            return waitForCar(&feed, separator);
        if (reply.kind != ElmReply::Kind::Data && reply.kind != ElmReply::Kind::NoData)
            continue;
        anyAnswer = anyAnswer || reply.kind == ElmReply::Kind::Data;
        const QMap<quint8, QByteArray> data = mode01Data(reply.messages);
        for (const quint8 pid : asked) {
            const std::optional<double> value =
                data.contains(pid) ? j1979Value(pid, data[pid]) : std::nullopt;
            if (!value) {
                missed.append(pid);
                continue;
            }
            misses_.remove(pid);
            read.values.insert(pid, *value);
            ++pidsRead_;
        }
    }
    // When no PID at all answers, the car has gone quiet (the ignition is off): that is no
    // fault of the PIDs.
    if (!anyAnswer && !missed.isEmpty() && missed.size() == due.size() &&
        ask("0100").kind != ElmReply::Kind::Data)
        return waitForCar(&feed, separator);
    for (const quint8 pid : missed)
        miss(pid);
    const bool adapterVoltage = std::any_of(channels_.begin(), channels_.end(),
                                            [](const ObdChannel &c) { return c.pid == 0; });
    if (adapterVoltage && slowTurn)
        read.volts = session_->voltage();
    if (readsLight_ && clock_.now() >= nextLight_)
        readLight(read);
    return true;
}

void ObdDrive::readLight(Cycle &read)
{
    nextLight_ = clock_.now() + LightEvery;
    const ElmReply reply = ask("0101");
    if (reply.kind != ElmReply::Kind::Data)
        return;
    // The car's light is on when any ECU asks for it; the codes are those of all of them.
    bool mil = false;
    int codes = 0;
    bool any = false;
    for (const EcuAnswers &answer : answersByEcu(reply.messages)) {
        const QMap<quint8, QByteArray> data = mode01Data({{answer.ecu, answer.messages.first()}});
        if (const auto status = monitorStatus(data.value(0x01))) {
            any = true;
            mil = mil || status->mil;
            codes += status->storedCodes;
        }
    }
    if (!any)
        return;
    if (mil && (!storedCodes_ || !mil_))
        notice_("the check-engine light is on, " + QByteArray::number(codes) +
                " stored codes: 'kavro-host dtc' tells what they are");
    else if (storedCodes_ && codes > *storedCodes_)
        notice_("a new stored code: " + QByteArray::number(codes) + " now");
    mil_ = mil;
    storedCodes_ = codes;
    read.lightAndCodes.insert("%MIL%", mil ? 1 : 0);
    read.lightAndCodes.insert("%DTCCNT%", codes);
}

bool ObdDrive::setUpAgain(const LinkError &error, PacketFeed &feed, char separator)
{
    std::optional<LinkError> lost = error;
    while (lost) {
        if (!reopen(*lost))
            return false;
        lost.reset();
        try {
            if (!setUp(&feed, separator))
                return false;
        } catch (const LinkError &again) {
            lost = again;
        }
    }
    tellBack();
    feed.announce(initText());
    return true;
}

StreamProgress ObdDrive::run(char decimalSeparator, PacketFeed &feed,
                             const ProgressHandler &progress)
{
    feed.announce(initText());
    const Instant begin = clock_.now();
    StreamProgress done;
    DataText data(decimalSeparator);
    for (qint64 cycle = 0; going(); ++cycle) {
        Cycle read;
        try {
            if (!poll(cycle, read, feed, decimalSeparator))
                break;
        } catch (const LinkError &error) {
            if (!setUpAgain(error, feed, decimalSeparator))
                break;
            continue;
        }
        for (const ObdChannel &channel : channels_) {
            if (channel.pid == 0 && read.volts)
                data.add(channel.key, channel.present(*read.volts));
            else if (channel.pid != 0 && read.values.contains(channel.pid))
                data.add(channel.key, channel.present(read.values[channel.pid]));
            else if (read.lightAndCodes.contains(channel.key))
                data.add(channel.key, read.lightAndCodes[channel.key]);
        }
        // An empty DATA text is a broken packet to both programs.
        if (!data.isEmpty()) {
            feed.deliver(data.take());
            ++done.packets;
        }
        done.elapsed = std::chrono::duration<double>(clock_.now() - begin).count();
        if (progress)
            progress(done);
    }
    done.stopped = stopped_;
    done.elapsed = std::chrono::duration<double>(clock_.now() - begin).count();
    return done;
}

} // namespace hostcli
