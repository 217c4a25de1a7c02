#pragma once

#include "hoststatus.h"
#include "pacing.h"
#include "replaylog.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>
#include <optional>

namespace hostcli {

// Where a stream's packets go: the display programs, or a test's recorder.
class PacketFeed
{
public:
    virtual ~PacketFeed() = default;
    // The INIT text: sent now, and first again to every program that comes (back) later.
    virtual void announce(const QByteArray &initText) = 0;
    virtual void deliver(const QByteArray &dataText) = 0;
    // The host's state: sent now, and again to every program that comes (back) later.
    virtual void status(const hostlink::HostStatus &status) = 0;
};

struct DriveSettings
{
    quint64 seed = 0;
    double rate = 20;               // packets per second
    std::optional<double> duration; // s; without it the drive goes on until stopped
    int pids = 0;                   // how many of the drive's PIDs to announce
};

struct StreamProgress
{
    qint64 packets = 0;   // DATA packets delivered
    qint64 dropped = 0;   // samples skipped because the stream fell a whole period behind
    double elapsed = 0;   // s of the stream's own time (drive time, or log time from its start)
    bool stopped = false; // ended by a stop request
};

using ProgressHandler = std::function<void(const StreamProgress &)>;

QByteArray driveInitText(int pids);
QByteArray logInitText(const QList<LogColumn> &columns);

// Streams the simulated drive, one sample every 1/rate s on absolute deadlines, so that slow
// answers do not make it drift. A sample whose successor is already due is skipped, the drive
// itself goes on. Samples are taken at 0, 1/rate, 2/rate, ... of drive time, so a seed and a
// rate give the same packets however the programs keep up.
StreamProgress streamDrive(const DriveSettings &settings, char decimalSeparator, Clock &clock,
                           PacketFeed &feed, const ProgressHandler &progress = {});

// Writes the drive as a log that replay reads back, as fast as it is computed. Needs a duration.
void writeDriveLog(const DriveSettings &settings, QIODevice &out);

// Streams a log at its recorded pace divided by speed, reading it a row at a time; rows without
// a value send nothing. Rows that fall behind are sent at once, none is skipped. Throws what
// the reader throws.
StreamProgress streamLog(LogReader &log, double speed, char decimalSeparator, Clock &clock,
                         PacketFeed &feed, const ProgressHandler &progress = {});

} // namespace hostcli
