/*
 * Turns a simulated drive or a replay log into INIT and DATA texts for a PacketFeed, paced by a
 * Clock. Both streams announce first, then keep deadlines measured from one start instant and
 * report a StreamProgress after each step. writeDriveLog samples the drive the same way as
 * streamDrive but without any pacing.
 */
#include "stream.h"

#include "conversions.h"
#include "drivemodel.h"
#include "drivepids.h"
#include "logwriter.h"
#include "messagetext.h"
#include "packettext.h"

#include <cmath>

namespace hostcli {

namespace {

Instant seconds(double value)
{
    // Seconds to an Instant of whole nanoseconds, rounded to the nearest one.
    return Instant(std::llround(value * 1e9));
}

QList<DrivePid> announcedPids(int count)
{
    // The count is clamped to the table, so 0 or less announces nothing and too many announces
    // all.
    return drivePids().first(qBound(0, count, int(drivePids().size())));
}

QList<PidAnnouncement> announcementsOf(const QList<DrivePid> &pids)
{
    QList<PidAnnouncement> announcements;
    for (const DrivePid &pid : pids)
        announcements.append({pid.key, pid.description});
    return announcements;
}

} // namespace

QByteArray driveInitText(int pids)
{
    return initText(announcementsOf(announcedPids(pids)));
}

QByteArray logInitText(const QList<LogColumn> &columns)
{
    QList<PidAnnouncement> announcements;
    for (const LogColumn &column : columns)
        announcements.append({column.key, column.description});
    return initText(announcements);
}

StreamProgress streamDrive(const DriveSettings &settings, char decimalSeparator, Clock &clock,
                           PacketFeed &feed, const ProgressHandler &progress)
{
    const QList<DrivePid> pids = announcedPids(settings.pids);
    DriveModel model(settings.seed);
    DataText data(decimalSeparator);
    const double period = 1 / settings.rate;
    const qint64 samples =
        settings.duration ? qint64(std::ceil(*settings.duration * settings.rate - 1e-9)) : -1;

    feed.announce(driveInitText(settings.pids));
    const Instant start = clock.now();
    StreamProgress done;
    for (qint64 k = 0; samples < 0 || k < samples; ++k) {
        const double t = double(k) * period;
        // Every deadline is start plus k periods, so a late wake-up does not push the later
        // samples back; false means a stop was requested.
        if (!clock.waitUntil(start + seconds(t))) {
            done.stopped = true;
            break;
        }
        done.elapsed = t;
        // Already past the next sample's deadline: this sample is counted as dropped instead of
        // sent, and the model still steps.
        if (clock.now() >= start + seconds(t + period)) {
            ++done.dropped;
        } else {
            for (const DrivePid &pid : pids)
                data.add(pid.key, pid.value(model.state()));
            feed.deliver(data.take());
            ++done.packets;
        }
        if (progress)
            progress(done);
        model.step(period);
    }
    // The last sample may come well before the end: at a low rate, the only one comes at once.
    if (settings.duration && !done.stopped) {
        // Example: rate 0.1 with duration 5 gives ceil(0.5) = 1 sample at 0 s, then this waits the
        // full 5 s.
        if (clock.waitUntil(start + seconds(*settings.duration)))
            done.elapsed = *settings.duration;
        else
            done.stopped = true;
    }
    return done;
}

void writeDriveLog(const DriveSettings &settings, QIODevice &out)
{
    const QList<DrivePid> pids = announcedPids(settings.pids);
    LogWriter log(out);
    if (!log.writeHeader(announcementsOf(pids)))
        return;

    DriveModel model(settings.seed);
    const double period = 1 / settings.rate;
    // Without a duration this is zero rows, so only the header is written.
    const qint64 samples = qint64(std::ceil(settings.duration.value_or(0) * settings.rate - 1e-9));
    QList<std::optional<double>> values(pids.size());
    for (qint64 k = 0; k < samples; ++k) {
        for (qsizetype i = 0; i < pids.size(); ++i)
            values[i] = pids[i].value(model.state());
        // A failed header or row write ends the log silently; for a file the failure shows when
        // the caller commits or flushes.
        if (!log.writeRow(double(k) * period, values))
            return;
        model.step(period);
    }
}

StreamProgress streamLog(LogReader &log, double speed, char decimalSeparator, Clock &clock,
                         PacketFeed &feed, const ProgressHandler &progress)
{
    DataText data(decimalSeparator);
    const QList<LogColumn> &columns = log.columns();
    feed.announce(logInitText(columns));
    const Instant start = clock.now();
    std::optional<double> origin;
    StreamProgress done;
    LogRow row;
    while (log.next(row)) {
        // Log time is measured from the first row, so a log that starts at 100 s is sent from the
        // start at once.
        if (!origin)
            origin = row.time;
        // At speed 2, a row 10 s after the first is due 5 s after start; a row already past due is
        // sent at once.
        if (!clock.waitUntil(start + seconds((row.time - *origin) / speed))) {
            done.stopped = true;
            break;
        }
        for (qsizetype i = 0; i < row.values.size(); ++i) {
            if (row.values[i])
                data.add(columns[i].key, *row.values[i]);
        }
        // Both programs take a DATA text without items for a broken packet.
        if (!data.isEmpty()) {
            feed.deliver(data.take());
            ++done.packets;
        }
        // Stays in log time, not divided by speed.
        done.elapsed = row.time - *origin;
        if (progress)
            progress(done);
    }
    return done;
}

} // namespace hostcli
