#pragma once

#include "client.h"
#include "endpoint.h"
#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <vector>

namespace hostcli {

// What became of the packets sent to one program.
struct TargetReport
{
    hostlink::Program program = hostlink::Program::PidGrid;
    bool connected = false;
    bool everConnected = false;
    qint64 sent = 0;
    qint64 answeredOne = 0;
    qint64 answeredZero = 0;
    qint64 answeredMinusOne = 0;
    qint64 answeredOther = 0;
    qint64 unanswered = 0; // lost with the connection, or not answered in time
    int wentAway = 0;

    // "pidgrid: 401 sent, 401 answered 1", "visual: not running", ...
    QByteArray summary() const;
};

// Sends every packet to each of the chosen programs over a connection of its own. A program that
// is not running, goes away or stops answering is dropped and tried again every second, quietly,
// while the others go on; a program that comes (back) gets the INIT text first.
class Fanout : public PacketFeed
{
public:
    using Notice = std::function<void(const QByteArray &)>;
    static constexpr int AnswerTimeoutMs = 5000;
    static constexpr Instant RetryInterval = std::chrono::seconds(1);

    Fanout(const QList<hostlink::Program> &programs, Clock &clock, Notice notice = {},
           int answerTimeoutMs = AnswerTimeoutMs);

    // Tries every program once and returns how many are running. Throws hostlink::EndpointError
    // when the endpoint directory is not safe to use.
    int connectAll();

    void announce(const QByteArray &initText) override;
    void deliver(const QByteArray &dataText) override;

    QList<TargetReport> reports() const;
    bool anyWentAway() const;

private:
    struct Target
    {
        TargetReport report;
        hostlink::Client client;
        Instant nextAttempt{};
    };

    void connect(Target &target, bool first);
    void send(Target &target, quint32 type, const QByteArray &text);
    void notify(const QByteArray &message) const;

    Clock &clock_;
    Notice notice_;
    int answerTimeoutMs_;
    QByteArray init_;
    std::vector<Target> targets_;
};

} // namespace hostcli
