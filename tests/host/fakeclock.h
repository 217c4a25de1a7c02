#pragma once

#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>

// A clock that only moves when a stream waits for it, or when a test moves it.
class FakeClock : public hostcli::Clock
{
public:
    // A fan-out's threads read the time while the test moves it.
    hostcli::Instant now() override { return hostcli::Instant(now_.load()); }
    bool waitUntil(hostcli::Instant deadline) override
    {
        if (stopAfterWaits_ >= 0 && waits_ >= stopAfterWaits_)
            return false;
        ++waits_;
        auto current = now_.load();
        while (current < deadline.count() && !now_.compare_exchange_weak(current, deadline.count()))
            ;
        return true;
    }
    // The input is read at once: a test's descriptor has its data, or its end, in place.
    bool waitForInput(int) override { return waitUntil(now()); }
    void advance(hostcli::Instant step) { now_.fetch_add(step.count()); }
    // Every wait after the first n ends the stream, as Ctrl-C does.
    void stopAfterWaits(int n) { stopAfterWaits_ = n; }

private:
    std::atomic<hostcli::Instant::rep> now_{hostcli::Instant(std::chrono::seconds(1000)).count()};
    int waits_ = 0;
    int stopAfterWaits_ = -1;
};

// Records what a stream sends, and when; each DATA packet may take a while to be answered.
class RecordingFeed : public hostcli::PacketFeed
{
public:
    struct Packet
    {
        hostcli::Instant at;
        quint32 type;
        QByteArray text;
    };

    explicit RecordingFeed(FakeClock &clock) : clock_(clock) {}

    void announce(const QByteArray &initText) override
    {
        packets.append({clock_.now(), 0, initText});
    }
    void deliver(const QByteArray &dataText) override
    {
        packets.append({clock_.now(), 1, dataText});
        clock_.advance(answerTime);
    }

    void status(const hostlink::HostStatus &status) override
    {
        statuses.append({clock_.now(), status});
    }

    QList<QByteArray> dataTexts() const
    {
        QList<QByteArray> texts;
        for (const Packet &packet : packets) {
            if (packet.type == 1)
                texts.append(packet.text);
        }
        return texts;
    }

    // The host's states, apart from the packets.
    QList<std::pair<hostcli::Instant, hostlink::HostStatus>> statuses;
    QList<Packet> packets;
    hostcli::Instant answerTime{0};

private:
    FakeClock &clock_;
};
