#pragma once

#include "adapter.h"
#include "adapterlink.h"
#include "fakeclock.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <memory>

// The emulator's adapter and car behind a serial port in memory, on the fake clock: reads wait
// for the adapter's answers by moving the clock. The port's own faults are set by hand.
class EmulatedPort
{
public:
    EmulatedPort(FakeClock &clock, elm327::AdapterOptions options)
        : adapter(std::move(options), msOf(clock.now())), clock_(clock)
    {}

    elm327::Adapter adapter;

    int answerBaud = 0;     // 0: any speed; at the others the port reads line noise
    QByteArray foreign;     // not an ELM327: a device that answers this to every line
    QByteArrayList spoilt;  // commands whose next answer line noise spoils
    int bytesPerSecond = 0; // 0: as fast as the adapter answers; else a link this slow
    // The port is away (its links dead, opening fails) from goneFrom to goneUntil.
    obd::Instant goneFrom = obd::Instant::max();
    obd::Instant goneUntil = obd::Instant::max();

    QList<int> refusedBauds; // speeds the port does not take

    // What the adapter has been sent, line by line, the speeds the port was opened at and those
    // its links went over to.
    QByteArrayList commands;
    QList<int> openedBauds;
    QList<int> switchedBauds;

    bool gone() const { return clock_.now() >= goneFrom && clock_.now() < goneUntil; }
    // Whether a link opened at that moment has been cut since.
    bool cutSince(obd::Instant opened) const
    {
        return gone() || (opened < goneFrom && clock_.now() >= goneFrom);
    }

    std::unique_ptr<obd::Link> open(int baud);
    obd::LinkOpener opener()
    {
        return [this](int baud) { return open(baud); };
    }

    FakeClock &clock() { return clock_; }
    static qint64 msOf(obd::Instant at)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at).count();
    }

private:
    FakeClock &clock_;
};

class EmulatedLink : public obd::Link
{
public:
    EmulatedLink(EmulatedPort &port, int baud)
        : port_(port), baud_(baud), opened_(port.clock().now())
    {}

    void write(QByteArrayView bytes) override
    {
        check();
        for (const char c : bytes) {
            if (c != '\r') {
                line_ += c;
                continue;
            }
            port_.commands.append(line_);
            answer(line_);
            line_.clear();
        }
    }

    std::optional<QByteArray> readTo(char end, int timeoutMs) override
    {
        check();
        FakeClock &clock = port_.clock();
        const obd::Instant deadline = clock.now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            take();
            const qsizetype prompt = output_.indexOf(end);
            if (prompt >= 0) {
                QByteArray text = output_.left(prompt);
                output_.remove(0, prompt + 1);
                return text;
            }
            std::optional<obd::Instant> next;
            if (const std::optional<qint64> due = port_.adapter.nextOutputAt())
                next = std::chrono::milliseconds(*due);
            if (!onTheWire_.isEmpty())
                next = std::min(next.value_or(obd::Instant::max()), wireFree_ + byteTime());
            if (!next || *next > deadline)
                break;
            clock.advance(std::max(*next - clock.now(), obd::Instant::zero()));
        }
        clock.advance(std::max(deadline - clock.now(), obd::Instant::zero()));
        take();
        leftover_ = output_;
        output_.clear();
        return std::nullopt;
    }

    void discardInput() override
    {
        take();
        output_.clear();
    }
    QByteArray leftover() const override { return leftover_; }
    bool setSpeed(int baud) override
    {
        check();
        if (port_.refusedBauds.contains(baud))
            return false;
        take();
        baud_ = baud;
        port_.switchedBauds.append(baud);
        return true;
    }

private:
    void check() const
    {
        if (port_.cutSince(opened_))
            throw obd::LinkError(obd::LinkError::Kind::Lost, "Input/output error");
    }

    void answer(const QByteArray &line)
    {
        const obd::Instant now = port_.clock().now();
        if (port_.answerBaud && baud_ != port_.answerBaud) {
            output_ += "\x13\x8f\xe0\x1c\xf0";
            return;
        }
        if (!port_.foreign.isEmpty()) {
            output_ += port_.foreign + "\r>";
            return;
        }
        port_.adapter.receive(line + '\r', EmulatedPort::msOf(now), baud_);
        if (port_.spoilt.removeOne(line)) {
            // The answer arrives, but as noise: only its prompt is left.
            while (const std::optional<qint64> next = port_.adapter.nextOutputAt()) {
                port_.clock().advance(
                    std::max(std::chrono::milliseconds(*next) - now, obd::Instant::zero()));
                port_.adapter.takeOutput(*next);
            }
            output_ += "O\x8f\r\r>";
        }
    }

    void take()
    {
        const obd::Instant now = port_.clock().now();
        if (port_.bytesPerSecond == 0) {
            output_ += port_.adapter.takeOutput(EmulatedPort::msOf(now), baud_);
            return;
        }
        // The adapter's answers queue for the slow link and come over it one byte at a time.
        while (const std::optional<qint64> due = port_.adapter.nextOutputAt()) {
            if (*due > EmulatedPort::msOf(now))
                break;
            if (onTheWire_.isEmpty())
                wireFree_ = std::max(wireFree_, obd::Instant(std::chrono::milliseconds(*due)));
            onTheWire_ += port_.adapter.takeOutput(*due, baud_);
        }
        while (!onTheWire_.isEmpty() && wireFree_ + byteTime() <= now) {
            wireFree_ += byteTime();
            output_ += onTheWire_.front();
            onTheWire_.remove(0, 1);
        }
    }
    obd::Instant byteTime() const { return std::chrono::milliseconds(1000 / port_.bytesPerSecond); }

    EmulatedPort &port_;
    int baud_;
    obd::Instant opened_;
    QByteArray line_;
    QByteArray output_;
    QByteArray leftover_;
    QByteArray onTheWire_;    // sent by the adapter, not yet over the slow link
    obd::Instant wireFree_{}; // when the link's last byte came over
};

inline std::unique_ptr<obd::Link> EmulatedPort::open(int baud)
{
    openedBauds.append(baud);
    if (gone())
        throw obd::LinkError(obd::LinkError::Kind::Missing, "No such file or directory");
    adapter.dropClient();
    return std::make_unique<EmulatedLink>(*this, baud);
}

// A car of the emulator with one engine unit that has these PIDs, their data fixed.
inline elm327::AdapterOptions emulatedCar(elm327::Bus bus,
                                          const std::map<quint8, QByteArray> &values)
{
    elm327::AdapterOptions options;
    const bool can = bus == elm327::Bus::Can11;
    options.car.bus = bus;
    options.car.protocol = can ? 6 : 3;
    elm327::ControlUnit unit{can ? 0x7E8u : 0x10u, can ? 0x7E0u : 0u, {}, true, {}};
    for (const auto &[pid, bytes] : values)
        unit.pids.insert(pid);
    options.car.units.push_back(unit);
    options.values = values;
    options.delayMs = 50;
    options.volts = 12.6;
    return options;
}
