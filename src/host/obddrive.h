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
//
// The programs are told the drive's state with the host's status: each step to the car's data
// and each wait (a silent car, a lost adapter) as "stopped", the first cycle read after them as
// "live", and "stopped" again at the end.
class ObdDrive
{
public:
    using Notice = std::function<void(const QByteArray &)>;
    // The check-engine light (1 on, 0 off) and the number of stored codes.
    static constexpr const char *LightKey = "%MIL%";
    static constexpr const char *StoredCodesKey = "%DTCCNT%";

    ObdDrive(ObdSettings settings, obd::LinkOpener opener, Clock &clock, Notice notice);

    void setNotice(Notice notice) { notice_ = std::move(notice); }

    // Opens the adapter, waits for the car and finds its PIDs, each step told to the feed given
    // as the host's status. False when the duration ended or a stop came first. Throws
    // obd::AdapterError when the port cannot be opened or holds no ELM327.
    bool start(PacketFeed *statusFeed = nullptr);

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
    // Which PIDs the poller reads every cycle: those of the dashboard's fastest needles, or all
    // those the user chose.
    void order(const std::optional<QList<quint8>> &chosen);
    QByteArray nameOf(quint8 pid) const;
    // Tells on the notices the light coming on and a new stored code.
    void tellLight(const obd::LightStatus &light);
    // The host's status, to the feed there is.
    void tellState(hostlink::HostStatus::State state, const QByteArray &text);

    ObdPresentation presentation_;
    std::optional<QList<quint8>> chosenPids_; // --pids
    obd::Poller poller_;
    Clock &clock_;
    Notice notice_;
    QList<ObdChannel> channels_;
    // While run() goes on: where the packets go, and how their numbers are written.
    PacketFeed *feed_ = nullptr;
    char separator_ = '.';
    std::optional<obd::LightStatus> light_; // as last read
    // The text of the last status told "live", empty while the values are not coming.
    QByteArray liveText_;
    QByteArray backText_; // said with the next "live": what ended the wait
    qint64 cycles_ = 0;
};

} // namespace hostcli
