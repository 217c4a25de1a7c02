/*
 * Finds which Mode 01 PIDs the car has and reads them cycle after cycle through a Connection,
 * which does the asking, pausing, recovering and event reporting. start opens the link and runs
 * discover, which fills polled_ and tests whether several PIDs fit in one request; run then calls
 * poll once a cycle, and poll takes its PIDs from due. setOrder splits polled_ into PIDs read
 * every cycle and PIDs that take turns, and discover applies an earlier order again against the
 * PIDs it finds. misses_ counts the PIDs that go unanswered and dropped_ holds those that reach
 * MaxMisses; PID 01 is read apart, for the light and the stored codes.
 */
#include "pidpoller.h"

#include "j1979.h"
#include "messagetext.h"
#include "readiness.h"

#include <algorithm>

namespace obd {

Poller::Poller(PollerSettings settings, LinkOpener opener, Clock &clock, EventHandler events)
    : settings_(std::move(settings)),
      connection_(settings_, std::move(opener), clock, std::move(events))
{}

bool Poller::start()
{
    Clock &clock = connection_.clock();
    // Seconds become nanoseconds: a duration of 2.5 puts the deadline 2 500 000 000 ns past now.
    if (settings_.duration)
        connection_.setDeadline(clock.now() + Instant(qint64(*settings_.duration * 1e9)));
    if (!connection_.open())
        return false;
    // A LinkError while finding the PIDs goes to recover; discovery starts again from bitmap 00
    // for as long as recover returns true.
    for (;;) {
        try {
            connection_.tell(Event::Kind::Stage, "finding the car's PIDs");
            discover();
            return true;
        } catch (const LinkError &error) {
            if (!connection_.recover(error, false))
                return false;
        }
    }
}

void Poller::discover()
{
    QSet<quint8> supported;
    // The bitmaps are 00, 20, ... E0. The loop stops at the first answer that is not data, or when
    // no ECU lists the next bitmap's PID.
    for (int base = 0; base <= 0xE0; base += 0x20) {
        const ElmReply reply = connection_.ask(mode01Request({quint8(base)}));
        if (reply.kind != ElmReply::Kind::Data)
            break;
        // Each ECU answers for the PIDs it has: the car has all of them together.
        for (const EcuMessage &message : reply.messages) {
            // Each message is parsed on its own because mode01Data keeps only the first ECU's data
            // for a PID, so parsing them together would lose the other ECUs' bitmaps.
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
    // The bitmaps and any PID without a definition are left out; QSet has no order, so the list is
    // sorted.
    for (const quint8 pid : supported) {
        if (pidDefinition(pid))
            readable.append(pid);
    }
    std::sort(readable.begin(), readable.end());
    readsLight_ = supported.contains(quint8(0x01));
    if (settings_.pids) {
        QByteArrayList missing;
        polled_.clear();
        // The user's list keeps its own order, and the PIDs that are not readable are named
        // together in one notice.
        for (const quint8 pid : *settings_.pids) {
            if (readable.contains(pid))
                polled_.append(pid);
            else
                missing.append(pidText(pid));
        }
        if (!missing.isEmpty())
            connection_.tell(Event::Kind::Notice,
                             "the car does not have PID " + missing.join(", ") + ": left out");
    } else {
        polled_ = readable;
    }
    // setOrder builds both of its lists before it assigns either, so its own members can be passed
    // in; this trims an earlier order to the new polled_.
    if (ordered_)
        setOrder(everyCycle_, inTurn_);

    QList<quint8> fast;
    for (const quint8 pid : polled_) {
        if (!j1979Slow(pid))
            fast.append(pid);
    }
    multiPid_ = false;
    // The test sends one request for the first two fast PIDs, e.g. "010C0D", and multiPid_ is set
    // only when both come back. It runs only on CAN, only when pidsPerRequest allows more than one
    // PID, and only with at least two fast PIDs.
    if (connection_.session().framing().can && settings_.pidsPerRequest > 1 && fast.size() >= 2) {
        const QMap<quint8, QByteArray> data =
            mode01Data(connection_.ask(mode01Request(fast.first(2))).messages);
        multiPid_ = data.contains(fast[0]) && data.contains(fast[1]);
        if (!multiPid_)
            connection_.tell(Event::Kind::Notice, "the car answers one PID per request");
    }
    connection_.tell(
        Event::Kind::Notice,
        "the car has " + QByteArray::number(supported.size()) + " PIDs; reading " +
            QByteArray::number(polled_.size()) +
            (multiPid_ ? ", up to " + QByteArray::number(settings_.pidsPerRequest) + " in a request"
                       : QByteArray()));
}

void Poller::setOrder(const QList<quint8> &everyCycle, const QList<quint8> &first)
{
    // Every polled PID ends up in exactly one list. everyCycle_ holds the wanted PIDs that are
    // polled and not slow; inTurn_ holds first's PIDs and then the rest of polled_, each in its
    // own order.
    QList<quint8> chosen;
    for (const quint8 pid : everyCycle) {
        if (polled_.contains(pid) && !j1979Slow(pid) && !chosen.contains(pid))
            chosen.append(pid);
    }
    QList<quint8> inTurn;
    for (const QList<quint8> &list : {first, polled_}) {
        for (const quint8 pid : list) {
            if (polled_.contains(pid) && !chosen.contains(pid) && !inTurn.contains(pid))
                inTurn.append(pid);
        }
    }
    everyCycle_ = chosen;
    inTurn_ = inTurn;
    // Reset, since a position in the old inTurn_ means nothing in the new one.
    nextTurn_ = 0;
    ordered_ = true;
}

QList<quint8> Poller::due(qint64 cycle)
{
    QList<quint8> due;
    // With SlowEvery at 8, the slow PIDs come in cycles 0, 8, 16, ... and the others every cycle.
    if (settings_.everyPidEveryCycle || !ordered_) {
        for (const quint8 pid : polled_) {
            if (!dropped_.contains(pid) && (cycle % SlowEvery == 0 || !j1979Slow(pid)))
                due.append(pid);
        }
        return due;
    }
    for (const quint8 pid : everyCycle_) {
        if (!dropped_.contains(pid))
            due.append(pid);
    }
    if (inTurn_.isEmpty())
        return due;
    // The fewest a cycle that still bring each round within SpreadCycles, and at least one.
    const qsizetype turns =
        std::max<qsizetype>(1, (inTurn_.size() + SpreadCycles - 1) / SpreadCycles);
    // looked stops the walk after one pass, so dropped PIDs cannot keep it going. nextTurn_ also
    // moves past dropped PIDs and carries over to the next cycle.
    for (qsizetype taken = 0, looked = 0; taken < turns && looked < inTurn_.size(); ++looked) {
        const quint8 pid = inTurn_[nextTurn_];
        nextTurn_ = (nextTurn_ + 1) % inTurn_.size();
        if (!dropped_.contains(pid)) {
            due.append(pid);
            ++taken;
        }
    }
    return due;
}

void Poller::miss(quint8 pid)
{
    // A PID's count is removed whenever it answers, so only misses in a row reach MaxMisses. The
    // event goes out once, because due no longer gives a dropped PID.
    if (++misses_[pid] < MaxMisses)
        return;
    dropped_.insert(pid);
    Event event;
    event.kind = Event::Kind::PidDropped;
    event.pid = pid;
    connection_.tell(event);
}

bool Poller::poll(qint64 cycle, Reading &read)
{
    const bool slowTurn = cycle % SlowEvery == 0;
    // std::all_of is also true for an empty polled_, so a car with nothing to read waits here as
    // well. After the pause every PID is asked for again, and the cycle's Reading is empty.
    if (std::all_of(polled_.begin(), polled_.end(),
                    [this](quint8 pid) { return dropped_.contains(pid); })) {
        // Asked again after a while: nothing answered, and a busy loop helps no one.
        connection_.remark("none left", "no PID answers what is asked for; asking for them again "
                                        "every 5 seconds");
        if (!connection_.pause(connection_.clock().now() + Connection::CarRetry))
            return false;
        dropped_.clear();
        misses_.clear();
        return true;
    }
    const QList<quint8> due = this->due(cycle);
    // With 8 PIDs due and 6 a request, two requests go out: one for 6 PIDs and one for 2.
    const qsizetype perRequest = multiPid_ ? settings_.pidsPerRequest : 1;
    QList<quint8> missed;
    bool anyAnswer = false;
    bool anyRead = false;
    QByteArray failure;
    for (qsizetype at = 0; at < due.size(); at += perRequest) {
        const QList<quint8> asked = due.mid(at, perRequest);
        const ElmReply reply = connection_.ask(mode01Request(asked));
        if (reply.kind == ElmReply::Kind::UnableToConnect)
            return connection_.waitForCar(true);
        // Adapter errors are skipped, and the remaining requests still go out. Only the last
        // error's text is kept, for the remark below.
        if (reply.kind != ElmReply::Kind::Data && reply.kind != ElmReply::Kind::NoData) {
            failure = reply.text;
            continue;
        }
        anyRead = true;
        anyAnswer = anyAnswer || reply.kind == ElmReply::Kind::Data;
        const QMap<quint8, double> values = mode01Values(reply.messages);
        // When the answer holds values but none for the PIDs asked, the remark names the PIDs that
        // came back, and every asked PID still counts as missed.
        if (!values.isEmpty() && std::none_of(asked.begin(), asked.end(),
                                              [&](quint8 pid) { return values.contains(pid); })) {
            QByteArrayList answered;
            for (const quint8 pid : values.keys())
                answered.append(pidText(pid));
            connection_.remark("other PIDs", "the car answers PID " + answered.join(", ") +
                                                 " to a request for " + mode01Request(asked));
        }
        for (const quint8 pid : asked) {
            const auto value = values.constFind(pid);
            if (value == values.cend()) {
                missed.append(pid);
                continue;
            }
            misses_.remove(pid);
            read.values.insert(pid, *value);
        }
    }
    // An adapter that answers nothing but errors is asked again after a while.
    if (!anyRead && !due.isEmpty()) {
        // Every request failed, so missed is empty and no PID is charged for it.
        connection_.remark("no answer", "the adapter keeps answering " +
                                            hosttext::quotedBytes(failure) +
                                            "; asking again every second");
        return connection_.pause(connection_.clock().now() + Connection::LinkRetry);
    }
    // When no PID at all answers, the car has gone quiet (the ignition is off): that is no
    // fault of the PIDs.
    if (!anyAnswer && !missed.isEmpty() && missed.size() == due.size() &&
        connection_.ask("0100").kind != ElmReply::Kind::Data)
        return connection_.waitForCar(true);
    // When the code gets here with every PID missed, the 0100 check still answered with data, so
    // the car is on and each miss counts against its PID.
    for (const quint8 pid : missed)
        miss(pid);
    // Counted only for a cycle handed on whole, not for one cut short by the end.
    pidsRead_ += read.values.size();
    // The voltage is read in cycles 0, 8, 16, ..., and only when PID 42 is not polled.
    if (readsAdapterVoltage() && slowTurn)
        read.adapterVolts = connection_.adapterVoltage();
    // nextLight_ starts at zero, so the first cycle reads the light; then it is read once every
    // LightEvery. light stays empty when readLight decodes nothing.
    if (readsLight_ && connection_.clock().now() >= nextLight_) {
        nextLight_ = connection_.clock().now() + LightEvery;
        read.light = readLight();
    }
    return true;
}

std::optional<LightStatus> Poller::readLight()
{
    const ElmReply reply = connection_.ask(mode01Request({quint8(0x01)}));
    if (reply.kind != ElmReply::Kind::Data)
        return std::nullopt;
    std::optional<LightStatus> light;
    for (const EcuMessage &message : reply.messages) {
        // PID 01 has no row of its own among the values: its four bytes are read here.
        const QByteArray &bytes = message.bytes;
        // 0x41 is the reply byte of Mode 01; it is followed by PID 01 and its four bytes A to D.
        if (bytes.size() < 6 || quint8(bytes[0]) != 0x41 || quint8(bytes[1]) != 0x01)
            continue;
        const std::optional<MonitorStatus> status = monitorStatus(bytes.mid(2, 4));
        if (!status)
            continue;
        if (!light)
            light.emplace();
        // The light is on if it is on for any ECU, and the codes are summed: ECUs with 2 and 1
        // codes give 3.
        light->mil = light->mil || status->mil;
        light->storedCodes += status->storedCodes;
    }
    return light;
}

void Poller::run(const std::function<void(const Reading &)> &cycle)
{
    // turn also counts cycles cut short by a LinkError, because continue still runs ++turn; the
    // SlowEvery timing follows turns, and the readings of a cycle that threw are never handed on.
    for (qint64 turn = 0; connection_.going(); ++turn) {
        Reading read;
        try {
            if (!poll(turn, read))
                break;
        } catch (const LinkError &error) {
            if (!connection_.recover(error, true))
                break;
            continue;
        }
        cycle(read);
    }
}

} // namespace obd
