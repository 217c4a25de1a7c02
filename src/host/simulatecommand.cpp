/*
 * Implements the "simulate" command, which checks its options and then either streams a simulated
 * drive to the display programs or writes that drive as a log. simulateOptions turns the parsed
 * arguments into SimulateOptions, and simulate picks a seed when none was given. With --csv set,
 * simulate hands off to recordDrive and nothing is connected. Otherwise streamDrive runs inside a
 * RecordFile wrapper through streamToPrograms, and two lambdas build the live status line and the
 * final headline from the shared StreamProgress.
 */
#include "simulatecommand.h"

#include "conversions.h"
#include "drivepids.h"
#include "driverecorder.h"
#include "exitstatus.h"
#include "messagetext.h"
#include "statusline.h"
#include "streaming.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <random>

namespace hostcli {

namespace {

// The option list, help text and the exit statuses shared by the streaming commands
// (StreamStatuses) that CommandArguments parses against and the help prints.
const CommandDefinition SimulateDefinition{
    "simulate",
    "stream the engine data of a simulated drive",
    "kavro-host simulate [--to TARGETS] [--rate HZ] [--duration SECONDS] [--seed N] [--pids N]\n"
    "                    [--record FILE]\n"
    "kavro-host simulate --csv FILE|- --duration SECONDS [--rate HZ] [--seed N] [--pids N]",
    "Drives a simulated car and streams its engine data to the display programs: an INIT\n"
    "packet that announces the PIDs, then DATA packets at a steady rate until the duration ends\n"
    "or Ctrl-C. A program that is not running or goes away is tried again every second while\n"
    "the other goes on. On a terminal one line shows the packets sent, the rate and the time;\n"
    "at the end a summary gives the answers of each program and the seed.\n",
    {
        options::targets(),
        {{"r", "rate"}, "HZ", "DATA packets per second, 0.1 to 1000 (default 20)"},
        options::duration(),
        {{"s", "seed"}, "N", "drive exactly as a run with this seed did (default: a new drive)"},
        {{"p", "pids"}, "N", "announce N PIDs, from the dashboard's 11 up to 27 (default 27)"},
        {{"c", "csv"},
         "FILE",
         "write the drive to FILE (- for standard output) as a log for\n"
         "'kavro-host replay', as fast as it is computed, instead of sending it\n"
         "(needs --duration)"},
        options::record(),
    },
    StreamStatuses,
};

// Only checks and converts values; any out-of-range or conflicting option throws UsageError before
// anything connects or writes.
SimulateOptions simulateOptions(const CommandArguments &arguments)
{
    noArguments(arguments, "simulate");
    SimulateOptions options;
    options.targets = targetsOption(arguments);
    // Defaults to every drive PID the table has, so --pids can only lower the count.
    options.drive.pids = int(drivePids().size());
    if (arguments.isSet("rate"))
        options.drive.rate = parseDecimal(arguments.value("rate"), "rate", 0.1, 1000);
    options.drive.duration = durationOption(arguments);
    if (arguments.isSet("seed")) {
        const QByteArray value = arguments.value("seed");
        bool ok = false;
        // Base 10 only, so "0x10" or "-1" fail and get the message below.
        options.drive.seed = value.toULongLong(&ok, 10);
        if (!ok)
            throw UsageError("--seed takes a whole number from 0 to 18446744073709551615, not " +
                             hosttext::quoted(value).toStdString());
        options.seedGiven = true;
    }
    if (arguments.isSet("pids")) {
        const QByteArray value = arguments.value("pids");
        bool ok = false;
        options.drive.pids = value.toInt(&ok, 10);
        const int most = int(drivePids().size());
        // toInt fails on text like "12a", and an out-of-range number is also refused, e.g. 10 when
        // DashboardPidCount is 11.
        if (!ok || options.drive.pids < DashboardPidCount || options.drive.pids > most)
            throw UsageError("--pids takes a number from " + std::to_string(DashboardPidCount) +
                             " to " + std::to_string(most) + ", not " +
                             hosttext::quoted(value).toStdString());
    }
    if (arguments.isSet("csv")) {
        options.csvPath = QFile::decodeName(arguments.value("csv"));
        if (options.csvPath.isEmpty())
            throw UsageError("--csv needs a FILE, or - for standard output");
        // Writing as fast as it is computed has no natural end, so a duration is required;
        // writeDriveLog would otherwise write no rows.
        if (!options.drive.duration)
            throw UsageError("--csv needs --duration SECONDS: how much drive to write");
    }
    options.recordPath = recordOption(arguments);
    if (!options.recordPath.isEmpty()) {
        // --record only applies when sending, so it cannot be combined with --csv.
        if (!options.csvPath.isEmpty())
            throw UsageError("--csv writes the drive instead of sending it: --record goes "
                             "without it");
    }
    return options;
}

// Writes the log and reports it, returning ExitAnswered on success or ExitUsage when the target
// cannot be written. The duration is formatted with '.' whatever the locale.
int recordDrive(const SimulateOptions &options, std::FILE *out, std::FILE *err)
{
    const QByteArray seconds = hosttext::FloatToStr(*options.drive.duration, '.');
    // Writes straight to the given stream, with no temporary file, so a failed write can leave a
    // partial log behind on standard output.
    if (options.csvPath == "-") {
        QFile file;
        if (file.open(out, QIODevice::WriteOnly)) {
            writeDriveLog(options.drive, file);
            if (file.flush()) {
                // Standard output holds the log: the report goes with the diagnostics.
                std::fprintf(err, "kavro-host: wrote %s s of drive to standard output, seed %llu\n",
                             seconds.constData(), options.drive.seed);
                return ExitAnswered;
            }
        }
        std::fprintf(err, "kavro-host: cannot write to standard output: %s\n",
                     qPrintable(file.errorString()));
        return ExitUsage;
    }
    // Refused up front so the message names the real problem instead of a generic open error.
    if (QFileInfo(options.csvPath).isDir()) {
        std::fprintf(err, "kavro-host: cannot write %s: it is a directory, not a file\n",
                     qPrintable(options.csvPath));
        return ExitUsage;
    }
    // QSaveFile writes to a temporary file and replaces FILE only on commit, so a failed run
    // leaves any earlier file intact; commit also fails if an earlier write failed.
    QSaveFile file(options.csvPath);
    if (file.open(QIODevice::WriteOnly)) {
        writeDriveLog(options.drive, file);
        if (file.commit()) {
            std::fprintf(out, "wrote %s s of drive to %s, seed %llu\n", seconds.constData(),
                         qPrintable(options.csvPath), options.drive.seed);
            return ExitAnswered;
        }
    }
    std::fprintf(err, "kavro-host: cannot write %s: %s\n", qPrintable(options.csvPath),
                 qPrintable(file.errorString()));
    return ExitUsage;
}

int simulate(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    SimulateOptions options = simulateOptions(arguments);
    // A fresh seed from std::random_device; it is printed in the report and headline so the same
    // drive can be asked for again with --seed.
    if (!options.seedGiven)
        options.drive.seed = std::random_device()();
    if (!options.csvPath.isEmpty())
        return recordDrive(options, out, err);

    RecordFile record;
    if (!record.open(options.recordPath, err))
        return ExitUsage;
    // Captured by reference in the lambdas below, which all run inside streamToPrograms while
    // these locals are still alive.
    const DriveSettings drive = options.drive;
    const char separator = hosttext::localeDecimalSeparator();
    Streaming streaming;
    streaming.targets = options.targets;
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        // record.run gets the real feed and gives streamDrive a feed of its own (recorded) to
        // deliver to; record.finish then receives the exit status of streamToPrograms and returns
        // the command's.
        return record.run(feed, clock, separator, [&](PacketFeed &recorded) {
            return streamDrive(drive, separator, clock, recorded, progress);
        });
    };
    streaming.statusText = [](const StreamProgress &done, double seconds) {
        // Example: 21 packets after 1.0 s shows "21 packets, 20.0/s, 0:01"; before 0.5 s the rate
        // is left out.
        QByteArray text = "simulate: " + counted(done.packets, "packet") + ", ";
        // The first packet goes out at once: the rate is the packets after it over the time.
        if (seconds >= 0.5)
            text += oneDecimal(double(done.packets - 1) / seconds) + "/s, ";
        return text + clockText(seconds);
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "simulate: " + counted(done.packets, "packet") + " in " +
                          oneDecimal(seconds) + " s, seed " + QByteArray::number(drive.seed);
        // Samples skipped because the stream fell a whole period behind; the drive model still
        // advanced over them.
        if (done.dropped)
            text += ", " + counted(done.dropped, "sample") + " skipped to keep pace";
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    return record.finish(streamToPrograms(streaming, out, err), err);
}

} // namespace

const Command &simulateCommand()
{
    // Built once, on the first call, and shared by every later caller.
    static const Command command{SimulateDefinition, simulate};
    return command;
}

SimulateOptions parseSimulateOptions(const QByteArrayList &arguments)
{
    // Gives the option checks without running the command.
    return simulateOptions(CommandArguments(SimulateDefinition, arguments));
}

} // namespace hostcli
