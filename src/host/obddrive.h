#pragma once

#include "obdchannels.h"
#include "pacing.h"
#include "pidpoller.h"
#include "stream.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace hostcli {

struct ObdSettings : obd::PollerSettings
{
    ObdPresentation presentation;
};

// A drive with a real car: the poller's readings turned into the programs' packets. An INIT
// packet announces the channels, each cycle's readings go out as one DATA packet; while the
// car is silent the adapter's voltage keeps the voltmeter going, and after a lost adapter the
// channels are announced again.
class ObdDrive
{
public:
    using Notice = std::function<void(const QByteArray &)>;
    // The check-engine light (1 on, 0 off) and the number of stored codes.
    static constexpr const char *LightKey = "%MIL%";
    static constexpr const char *StoredCodesKey = "%DTCCNT%";

    ObdDrive(ObdSettings settings, obd::LinkOpener opener, Clock &clock, Notice notice);

    void setNotice(Notice notice) { notice_ = std::move(notice); }

    // Opens the adapter, waits for the car and finds its PIDs. False when the duration ended or
    // a stop came first. Throws obd::AdapterError when the port cannot be opened or holds no
    // ELM327.
    bool start();

    // The INIT text: every PID read, the dashboard's keys first, at most the 60 a log takes.
    QByteArray initText() const;
    const QList<ObdChannel> &channels() const { return channels_; }
    // The car's PIDs that are read.
    const QList<quint8> &pids() const { return poller_.pids(); }

    // Polls until the duration ends or a stop comes.
    StreamProgress run(char decimalSeparator, PacketFeed &feed,
                       const ProgressHandler &progress = {});

    const QByteArray &protocolName() const { return poller_.protocolName(); }
    qint64 pidsRead() const { return poller_.pidsRead(); }
    // The polling cycles run, a DATA packet sent or not.
    qint64 cycles() const { return cycles_; }
    // Whether several PIDs go in one request.
    bool multiPid() const { return poller_.multiPid(); }

private:
    void handle(const obd::Event &event);
    QByteArray nameOf(quint8 pid) const;
    // Tells on the notices the light coming on and a new stored code.
    void tellLight(const obd::LightStatus &light);

    ObdPresentation presentation_;
    obd::Poller poller_;
    Clock &clock_;
    Notice notice_;
    QList<ObdChannel> channels_;
    // While run() goes on: where the packets go, and how their numbers are written.
    PacketFeed *feed_ = nullptr;
    char separator_ = '.';
    std::optional<obd::LightStatus> light_; // as last read
    qint64 cycles_ = 0;
};

} // namespace hostcli
