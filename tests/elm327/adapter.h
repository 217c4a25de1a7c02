// The command interpreter of an ELM327-class OBD-II adapter plugged into a simulated car. It does
// no I/O: bytes from the client go in with the time they arrived, and the answer bytes come out
// once the time they are due has come, so a caller may run it from any event loop.
#pragma once

#include "options.h"

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <optional>
#include <random>

namespace elm327 {

class Adapter
{
public:
    Adapter(AdapterOptions options, qint64 nowMs);

    void receive(QByteArrayView bytes, qint64 nowMs);
    // The answer bytes due by now, in order.
    QByteArray takeOutput(qint64 nowMs);
    // When the next answer bytes fall due, if any are waiting.
    std::optional<qint64> nextOutputAt() const;

    // The client went away: what it did not read is lost, a half-typed command too.
    void dropClient();
    // Power came back: settings return to their defaults, the stored protocol stays.
    void powerOn();

    // When the port goes away and for how long, once the first OBD request has started the clock.
    std::optional<qint64> vanishAt() const;
    qint64 vanishForMs() const;

    int delayMs() const { return requestDelay; }

    // The ignition goes off: the car stops answering, and the next searches find nothing.
    void ignitionOff(int searches);
    // The next OBD requests answer these texts instead of the car; an empty one lets the car
    // answer.
    void answerNext(const QByteArrayList &texts);

private:
    struct Settings
    {
        bool echo = true;
        bool linefeeds = false;
        bool spaces = true;
        bool headers = false;
        // Header of requests set by ATSH; unset means the functional (broadcast) address.
        std::optional<quint32> header;
        std::optional<quint32> receiveFilter;
        // ATST: the wait for an answer, and after each for the next.
        int timerMs = 200;
    };
    struct Protocol
    {
        int number = 0;
        bool automatic = true;
    };
    struct Chunk
    {
        qint64 due = 0;
        QByteArray bytes;
    };
    using Lines = QByteArrayList;

    void reset();
    void handleLine(const QByteArray &raw, qint64 now);
    void handleAt(const QByteArray &command, qint64 now);
    void handleRequest(const QByteArray &command, qint64 now);
    std::optional<Lines> connect();
    QByteArrayList messagesFor(const QByteArray &request, const ControlUnit &unit,
                               double seconds) const;
    Lines format(const QByteArrayList &messages, const ControlUnit &unit) const;
    QByteArray hexBytes(QByteArrayView bytes) const;
    QByteArray describeProtocol() const;
    QByteArray protocolNumber() const;
    bool addressed(const ControlUnit &unit) const;

    void send(const QByteArray &text, qint64 due);
    // The lines at due, the prompt waitMs later.
    void answer(const Lines &lines, qint64 due, bool noisy = false, qint64 waitMs = 0);
    void interrupt(qint64 now);
    bool busy(qint64 now) const;
    QByteArray garbage(int count);

    AdapterOptions options;
    int requestDelay = 0;
    qint64 bootMs = 0;
    Settings settings;
    Protocol stored;
    Protocol current;
    bool connected = false;
    // The protocol found or given, once connected.
    int inUse = 0;
    QByteArray line;
    QByteArray lastCommand;
    std::deque<Chunk> output;
    qint64 obdRequests = 0;
    int failedSearches = 0;
    std::optional<qint64> firstRequestMs;
    std::deque<QByteArray> scripted;
    std::mt19937 random;
};

} // namespace elm327
