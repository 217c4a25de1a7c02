#pragma once

#include "client.h"
#include "endpoint.h"
#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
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
    qint64 skipped = 0;    // DATA never sent because the program was behind
    int wentAway = 0;

    // "pidgrid: 401 sent, 401 answered 1", "visual: not running", ...
    QByteArray summary() const;
};

// Sends every packet to each of the chosen programs over a connection of its own, each on a
// thread of its own, so that a program that is slow or does not answer at all holds up neither
// the stream nor the others. A program that is behind has its DATA packets queued, the oldest
// dropped (skipped) when too many wait; only when every program is that far behind does the
// stream wait, for the first that takes one. A program that is not running, goes away or stops
// answering is dropped and tried again every second, while the others go on; a program that
// comes (back) gets the INIT text first, and is told back once it has answered.
//
// The host's status goes in line with the packets, and a program that comes (back) gets the
// latest after the INIT text. Once the host has given one, a program that has been sent nothing
// for a StatusRepeat gets the latest again: a host that waits for its source (a slow set-up, an
// adapter lost) keeps the grid's watchdog from ending it, whatever the wait. Status messages
// are not counted among the packets; one that goes unanswered counts as the program gone.
class Fanout : public PacketFeed
{
public:
    using Notice = std::function<void(const QByteArray &)>;
    static constexpr int AnswerTimeoutMs = 5000;
    static constexpr Instant RetryInterval = std::chrono::seconds(1);
    static constexpr std::chrono::milliseconds StatusRepeat{1000};
    // What may wait for a program that is behind.
    static constexpr qsizetype MaxQueuedPackets = 256;
    static constexpr qsizetype MaxQueuedBytes = 4 * 1024 * 1024;

    // The notices of the programs' threads are told on the caller's, from announce(), deliver()
    // and settle().
    Fanout(const QList<hostlink::Program> &programs, Clock &clock, Notice notice = {},
           int answerTimeoutMs = AnswerTimeoutMs);
    ~Fanout() override;
    Fanout(const Fanout &) = delete;
    Fanout &operator=(const Fanout &) = delete;

    // Tries every program once, returns how many are running and starts feeding them. Throws
    // hostlink::EndpointError when the endpoint directory is not safe to use, or when another
    // user listens where a program should.
    int connectAll();

    void announce(const QByteArray &initText) override;
    void deliver(const QByteArray &dataText) override;
    void status(const hostlink::HostStatus &status) override;

    // Waits until every program has had all it was given, at most for the time given; true when
    // they all have.
    bool settle(std::chrono::milliseconds most);
    // settle() for half the time, then stops: what has not been sent by then is skipped, and a
    // packet still waiting for its answer at the end counts as unanswered and its program as
    // gone away.
    void finish(std::chrono::milliseconds most);

    QList<TargetReport> reports() const;
    bool anyWentAway() const;

private:
    struct Target;

    void tellNotices();
    // Every program that takes packets has as many waiting as may wait.
    bool everyProgramBehind() const;

    Clock &clock_;
    Notice notice_;
    int answerTimeoutMs_;
    std::vector<std::shared_ptr<Target>> targets_;
    std::vector<std::thread> threads_;
};

} // namespace hostcli
