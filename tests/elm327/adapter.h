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

// Whether a serial receiver at one speed reads bytes sent at the other: within 3 %, as a UART's
// sampling allows (the ELM327's 4000 kbps / 35 for 115200 is 0.8 % off).
bool sameSpeed(int a, int b);
// Bytes as a receiver at the wrong speed makes them out: never a return, a prompt or a hex digit.
QByteArray garbled(QByteArrayView bytes);

class Adapter
{
public:
    Adapter(AdapterOptions options, qint64 nowMs);

    // clientBaud: the speed the client's port is set to; 0 where it has none (TCP, or the speed
    // not modelled).
    void receive(QByteArrayView bytes, qint64 nowMs, int clientBaud = 0);
    // The answer bytes due by now, in order, as a client at clientBaud reads them.
    QByteArray takeOutput(qint64 nowMs, int clientBaud = 0);
    // The serial speed the adapter runs at then.
    int baudAt(qint64 nowMs) const;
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
        // ATBRT: the waits of the speed handshake.
        int handshakeMs = 75;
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
        int baud = 0; // sent at
    };
    // AT BRD under way: at the new speed from switchAt; back at the old one after giveUpAt
    // unless the client's return came.
    struct BaudChange
    {
        int from = 0;
        int to = 0;
        qint64 switchAt = 0;
        qint64 identitySentAt = 0;
        qint64 giveUpAt = 0;
    };
    using Lines = QByteArrayList;

    void reset();
    void handleLine(const QByteArray &raw, qint64 now);
    void handleAt(const QByteArray &command, qint64 now);
    // ATBRD and ATBRT.
    void handleBaudRate(const QByteArray &command, qint64 now);
    // A byte that arrived during the speed handshake; true when the handshake took it.
    bool handshake(char c, qint64 now);
    int powerOnBaud() const { return options.baud.value_or(38400); }
    // Whether bytes at that speed are lost on the way, as on a link that only carries another.
    bool lostAt(int baud) const;
    // The time a byte arrives at the adapter, having come over the line after those before.
    qint64 arrival(qint64 now, int clientBaud);
    qint64 lineTimeUs(qsizetype bytes, int baud) const;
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
    int baud = 0; // settled: no handshake under way
    std::optional<BaudChange> baudChange;
    // When the line is free again, each way, in µs.
    qint64 outputFreeUs = 0;
    qint64 inputFreeUs = 0;
    qint64 obdRequests = 0;
    int failedSearches = 0;
    std::optional<qint64> firstRequestMs;
    std::deque<QByteArray> scripted;
    std::mt19937 random;
};

} // namespace elm327
