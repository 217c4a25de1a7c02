#include "fanout.h"

#include "hostpacket.h"

namespace hostcli {

namespace {

QByteArray nameOf(hostlink::Program program)
{
    return hostlink::programName(program).toLatin1();
}

} // namespace

QByteArray TargetReport::summary() const
{
    const QByteArray name = nameOf(program);
    if (!everConnected)
        return name + ": not running";
    QByteArray text = name + ": " + QByteArray::number(sent) + " sent, " +
                      QByteArray::number(answeredOne) + " answered 1";
    if (answeredZero)
        text += ", " + QByteArray::number(answeredZero) + " answered 0";
    if (answeredMinusOne)
        text += ", " + QByteArray::number(answeredMinusOne) + " answered -1";
    if (answeredOther)
        text += ", " + QByteArray::number(answeredOther) + " other answers";
    if (unanswered)
        text += ", " + QByteArray::number(unanswered) + " unanswered";
    if (wentAway)
        text += "; went away " +
                (wentAway == 1 ? QByteArray("once") : QByteArray::number(wentAway) + " times");
    return text;
}

Fanout::Fanout(const QList<hostlink::Program> &programs, Clock &clock, Notice notice,
               int answerTimeoutMs)
    : clock_(clock), notice_(std::move(notice)), answerTimeoutMs_(answerTimeoutMs)
{
    targets_.reserve(size_t(programs.size()));
    for (const hostlink::Program program : programs) {
        Target target;
        target.report.program = program;
        targets_.push_back(std::move(target));
    }
}

int Fanout::connectAll()
{
    int running = 0;
    for (Target &target : targets_) {
        hostlink::endpointPath(target.report.program); // throws when the directory is unsafe
        connect(target, true);
        running += target.report.connected ? 1 : 0;
    }
    return running;
}

void Fanout::connect(Target &target, bool first)
{
    try {
        target.client.connectTo(target.report.program);
    } catch (const std::runtime_error &) {
        // Not running (yet, or any more): the next attempt is due in a second.
        target.nextAttempt = clock_.now() + RetryInterval;
        return;
    }
    const QByteArray name = nameOf(target.report.program);
    if (!first)
        notify(target.report.everConnected ? name + " is back" : name + " is running now");
    target.report.connected = true;
    target.report.everConnected = true;
    if (!init_.isEmpty())
        send(target, hostlink::ptInit, init_);
}

void Fanout::send(Target &target, quint32 type, const QByteArray &text)
{
    TargetReport &report = target.report;
    ++report.sent;
    try {
        const qint32 answer = target.client.sendPacket(type, text, answerTimeoutMs_);
        if (answer == 1)
            ++report.answeredOne;
        else if (answer == 0)
            ++report.answeredZero;
        else if (answer == -1)
            ++report.answeredMinusOne;
        else
            ++report.answeredOther;
    } catch (const hostlink::TransportError &error) {
        target.client.disconnect();
        ++report.unanswered;
        ++report.wentAway;
        report.connected = false;
        target.nextAttempt = clock_.now() + RetryInterval;
        notify(nameOf(report.program) + " went away (" + error.what() +
               "); trying again every second");
    }
}

void Fanout::announce(const QByteArray &initText)
{
    init_ = initText;
    for (Target &target : targets_) {
        if (target.report.connected)
            send(target, hostlink::ptInit, init_);
    }
}

void Fanout::deliver(const QByteArray &dataText)
{
    for (Target &target : targets_) {
        if (!target.report.connected && clock_.now() >= target.nextAttempt)
            connect(target, false);
        if (target.report.connected)
            send(target, hostlink::ptData, dataText);
    }
}

QList<TargetReport> Fanout::reports() const
{
    QList<TargetReport> reports;
    for (const Target &target : targets_)
        reports.append(target.report);
    return reports;
}

bool Fanout::anyWentAway() const
{
    for (const Target &target : targets_) {
        if (target.report.wentAway > 0)
            return true;
    }
    return false;
}

void Fanout::notify(const QByteArray &message) const
{
    if (notice_)
        notice_(message);
}

} // namespace hostcli
