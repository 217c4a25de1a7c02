#include "commandline.h"

#include "client.h"
#include "conversions.h"
#include "drivepids.h"
#include "driverecorder.h"
#include "endpoint.h"
#include "fanout.h"
#include "hostpacket.h"
#include "pacing.h"
#include "obdcommand.h"
#include "replaylog.h"
#include "statusline.h"
#include "streamcommand.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <random>

namespace hostcli {

namespace {

const char *const MainUsage =
    "usage: kavro-host COMMAND [OPTIONS] ...\n"
    "\n"
    "Feeds the Kavro Gauges display programs with host packets.\n"
    "\n"
    "commands:\n"
    "  send      send one packet and print the program's result\n"
    "  post      send a private window message to a program and print its result\n"
    "  simulate  stream the engine data of a simulated drive\n"
    "  replay    stream a recorded log\n"
    "  obd       stream the engine data of a car through an ELM327 OBD-II adapter\n"
    "\n"
    "'kavro-host COMMAND --help' describes each command; 'kavro-host --version' prints the\n"
    "version.\n";

const char *const SendUsage =
    "usage: kavro-host send [--to pidgrid|visual] [--timeout MS] TYPE [TEXT]\n"
    "\n"
    "Sends one packet and prints the program's result (1, 0, -1, ...) alone on a line.\n"
    "TYPE is init, data, parameter, save or a number (0, 1, 3, 4, or any other).\n"
    "Without TEXT the packet text is read from standard input, as bytes.\n"
    "\n"
    "options:\n"
    "  --to PROGRAM   pidgrid (default) or visual\n"
    "  --timeout MS   give up after MS milliseconds; without it, wait as long as it takes\n"
    "\n"
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost "
    "connection\n";

const char *const PostUsage =
    "usage: kavro-host post [--to pidgrid|visual] [--timeout MS] MESSAGE\n"
    "\n"
    "Sends a private window message and prints the program's result.\n"
    "MESSAGE is hide-all, checking-off, checking-on or a message number.\n"
    "\n"
    "options:\n"
    "  --to PROGRAM   pidgrid (default) or visual\n"
    "  --timeout MS   give up after MS milliseconds; without it, wait as long as it takes\n"
    "\n"
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost "
    "connection\n";

const char *const SimulateUsage =
    "usage: kavro-host simulate [--to TARGETS] [--rate HZ] [--duration SECONDS] [--seed N]\n"
    "                           [--pids N] [--record FILE]\n"
    "       kavro-host simulate --csv FILE --duration SECONDS [--rate HZ] [--seed N] [--pids N]\n"
    "\n"
    "Drives a simulated car and streams its engine data to the display programs: an INIT\n"
    "packet that announces the PIDs, then DATA packets at a steady rate until the duration ends\n"
    "or Ctrl-C. A program that is not running or goes away is tried again every second while\n"
    "the other goes on. On a terminal one line shows the packets sent, the rate and the time;\n"
    "at the end a summary gives the answers of each program and the seed.\n"
    "\n"
    "options:\n"
    "  --to TARGETS        pidgrid, visual or pidgrid,visual (default: both)\n"
    "  --rate HZ           DATA packets per second, 0.1 to 1000 (default 20)\n"
    "  --duration SECONDS  stop after this much driving (default: until Ctrl-C)\n"
    "  --seed N            drive exactly as a run with this seed did (default: a new drive)\n"
    "  --pids N            announce N PIDs, from the dashboard's 11 up to 27 (default 27)\n"
    "  --csv FILE          write the drive to FILE as a log for 'kavro-host replay', as fast as\n"
    "                      it is computed, instead of sending it (needs --duration)\n"
    "  --record FILE       also write the drive to FILE as a log, each line as it is sent\n"
    "\n"
    "exit status: 0 done, 2 usage error or unwritable FILE, 3 none of the programs running at\n"
    "the start, 4 a program went away or stopped answering during the run\n";

const char *const ReplayUsage =
    "usage: kavro-host replay [--to TARGETS] [--speed FACTOR] FILE\n"
    "\n"
    "Streams a recorded log to the display programs at its recorded pace: an INIT packet from\n"
    "the column headers, then a DATA packet per row. The whole file is checked first: a\n"
    "malformed one is refused with FILE:LINE:COLUMN and nothing is sent. On a terminal a\n"
    "progress bar shows the log's time; at the end a summary gives the answers of each program.\n"
    "\n"
    "FILE is CSV: a header line with the time column first and then one column per PID, headed\n"
    "by its key (%RPM%) or by \"Description (%RPM%)\"; then a line per sample with the time in\n"
    "seconds and the values, numbers written with a decimal point (an empty cell sends nothing\n"
    "for its PID). docs/host.md has the details.\n"
    "\n"
    "options:\n"
    "  --to TARGETS     pidgrid, visual or pidgrid,visual (default: both)\n"
    "  --speed FACTOR   play FACTOR times as fast, 0.01 to 1000 (default 1)\n"
    "\n"
    "exit status: 0 done, 2 usage error or malformed FILE, 3 none of the programs running at the\n"
    "start, 4 a program went away or stopped answering during the run\n";

quint32 parseNumber(const QByteArray &text, const char *what)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        throw UsageError(std::string("not a valid ") + what + ": " + text.toStdString());
    return quint32(value);
}

struct Common
{
    hostlink::Program program = hostlink::Program::PidGrid;
    int timeoutMs = -1;
    QByteArrayList positional;
    bool help = false;
};

Common parseCommon(const QByteArrayList &arguments)
{
    Common common;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (optionsEnded || !argument.startsWith("--") || argument == "-") {
            common.positional.append(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            common.help = true;
        } else if (argument == "--to" || argument == "--timeout") {
            if (i + 1 >= arguments.size())
                throw UsageError(argument.toStdString() + " needs a value");
            const QByteArray value = arguments[++i];
            if (argument == "--to") {
                const auto program = hostlink::programFromName(QString::fromLatin1(value));
                if (!program)
                    throw UsageError("unknown program: " + value.toStdString() +
                                     " (pidgrid or visual)");
                common.program = *program;
            } else {
                bool ok = false;
                common.timeoutMs = value.toInt(&ok);
                if (!ok || common.timeoutMs < 0)
                    throw UsageError("not a valid time-out: " + value.toStdString());
            }
        } else {
            throw UsageError("unknown option: " + argument.toStdString());
        }
    }
    return common;
}

// At most limit bytes: reading stops there, however much more the input holds.
QByteArray readAtMost(std::FILE *in, qsizetype limit)
{
    QByteArray data;
    char buffer[4096];
    std::size_t n;
    while (data.size() < limit &&
           (n = std::fread(buffer, 1, std::min(sizeof buffer, std::size_t(limit - data.size())),
                           in)) > 0)
        data.append(buffer, qsizetype(n));
    return data;
}

template <typename Request>
int deliver(const Common &common, std::FILE *out, std::FILE *err, Request request)
{
    using hostlink::TransportError;
    try {
        hostlink::Client client;
        client.connectTo(common.program);
        const qint32 result = request(client);
        std::fprintf(out, "%d\n", result);
        return ExitAnswered;
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNotRunning;
    } catch (const TransportError &error) {
        if (error.kind() == TransportError::Kind::NotRunning) {
            std::fprintf(err, "kavro-host: %s is not running (%s)\n",
                         qPrintable(hostlink::programName(common.program)), error.what());
            return ExitNotRunning;
        }
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNoAnswer;
    }
}

int sendCommand(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const Common common = parseCommon(arguments);
    if (common.help) {
        std::fputs(SendUsage, out);
        return ExitAnswered;
    }
    if (common.positional.isEmpty() || common.positional.size() > 2)
        throw UsageError("send takes TYPE and an optional TEXT");
    const quint32 type = parsePacketType(common.positional[0]);
    if (common.positional.size() == 2 && common.positional[1].size() > hostlink::MaxPayload)
        throw UsageError("packet text longer than the 1 MiB limit");
    const QByteArray text = common.positional.size() == 2
                                ? common.positional[1]
                                : readAtMost(in, hostlink::MaxPayload + 1);
    if (text.size() > hostlink::MaxPayload)
        throw UsageError("standard input holds more than the 1 MiB limit of a packet text; "
                         "stopped reading there, nothing sent");
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.sendPacket(type, text, common.timeoutMs);
    });
}

int postCommand(const QByteArrayList &arguments, std::FILE *out, std::FILE *err)
{
    const Common common = parseCommon(arguments);
    if (common.help) {
        std::fputs(PostUsage, out);
        return ExitAnswered;
    }
    if (common.positional.size() != 1)
        throw UsageError("post takes one MESSAGE");
    const quint32 message = parseMessage(common.positional[0]);
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.postMessage(message, common.timeoutMs);
    });
}

// Options of the streaming commands: "--name value" pairs, "--help", and positional arguments.
template <typename Handler>
QByteArrayList readOptions(const QByteArrayList &arguments, bool &help, Handler takeOption)
{
    QByteArrayList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (optionsEnded || !argument.startsWith("--")) {
            positional.append(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            help = true;
        } else {
            if (i + 1 >= arguments.size())
                throw UsageError(argument.toStdString() + " needs a value");
            if (!takeOption(argument, arguments[i + 1]))
                throw UsageError("unknown option: " + argument.toStdString());
            ++i;
        }
    }
    return positional;
}

} // namespace

QList<hostlink::Program> parseTargets(const QByteArray &text)
{
    QList<hostlink::Program> programs;
    for (const QByteArray &name : text.split(',')) {
        const auto program = hostlink::programFromName(QString::fromLatin1(name.trimmed()));
        if (!program)
            throw UsageError("unknown program: " + name.toStdString() + " (pidgrid or visual)");
        if (!programs.contains(*program))
            programs.append(*program);
    }
    return programs;
}

double parseDecimal(const QByteArray &text, const char *what, double low, double high)
{
    double value = 0;
    try {
        value = hostlink::StrToFloat(text, '.');
    } catch (const hostlink::ConversionError &) {
        throw UsageError(std::string("not a valid ") + what + ": " + text.toStdString());
    }
    if (!(value >= low && value <= high))
        throw UsageError(std::string(what) + " out of range: " + text.toStdString() + " (" +
                         hostlink::FloatToStr(low, '.').toStdString() + " to " +
                         hostlink::FloatToStr(high, '.').toStdString() + ")");
    return value;
}

QByteArray namesOf(const QList<hostlink::Program> &programs)
{
    QByteArrayList names;
    for (const hostlink::Program program : programs)
        names.append(hostlink::programName(program).toLatin1());
    return names.join(',');
}

QByteArray oneDecimal(double value)
{
    return QByteArray::number(value, 'f', 1);
}

// "1 packet", "2 packets".
QByteArray counted(qint64 count, const char *noun)
{
    return QByteArray::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

int streamToPrograms(const Streaming &streaming, std::FILE *out, std::FILE *err)
{
    StopSignals stop;
    SystemClock clock(stop);
    StatusLine status(err, StatusLine::isTerminal(err));
    if (streaming.started)
        streaming.started(status);
    Fanout fanout(streaming.targets, clock,
                  [&](const QByteArray &message) { status.note(message); });
    try {
        if (fanout.connectAll() == 0) {
            std::fprintf(err, "kavro-host: not running: %s\n",
                         namesOf(streaming.targets).constData());
            return ExitNotRunning;
        }
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNotRunning;
    }

    const Instant start = clock.now();
    const auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(clock.now() - start).count();
    };
    Instant drawn = start - std::chrono::seconds(1);
    const ProgressHandler progress = [&](const StreamProgress &done) {
        if (!status.enabled() || clock.now() - drawn < std::chrono::milliseconds(200))
            return;
        drawn = clock.now();
        QList<hostlink::Program> sending;
        QList<hostlink::Program> waiting;
        for (const TargetReport &report : fanout.reports())
            (report.connected ? sending : waiting).append(report.program);
        QByteArray text = streaming.statusText(done, secondsSinceStart()) + "  to " +
                          (sending.isEmpty() ? QByteArray("none") : namesOf(sending));
        if (!waiting.isEmpty())
            text += " (" + namesOf(waiting) + " waiting)";
        status.show(text);
    };

    const StreamProgress done = streaming.run(clock, fanout, progress);
    status.clear();
    std::fprintf(out, "%s\n", streaming.headline(done, secondsSinceStart()).constData());
    for (const TargetReport &report : fanout.reports())
        std::fprintf(out, "%s\n", report.summary().constData());
    std::fflush(out);
    return fanout.anyWentAway() ? ExitNoAnswer : ExitAnswered;
}

namespace {

int recordDrive(const SimulateOptions &options, std::FILE *out, std::FILE *err)
{
    QSaveFile file(options.csvPath);
    if (file.open(QIODevice::WriteOnly)) {
        writeDriveLog(options.drive, file);
        if (file.commit()) {
            std::fprintf(out, "wrote %s s of drive to %s, seed %llu\n",
                         hostlink::FloatToStr(*options.drive.duration, '.').constData(),
                         qPrintable(options.csvPath), options.drive.seed);
            return ExitAnswered;
        }
    }
    std::fprintf(err, "kavro-host: cannot write %s: %s\n", qPrintable(options.csvPath),
                 qPrintable(file.errorString()));
    return ExitUsage;
}

int simulateCommand(const QByteArrayList &arguments, std::FILE *out, std::FILE *err)
{
    SimulateOptions options = parseSimulateOptions(arguments);
    if (options.help) {
        std::fputs(SimulateUsage, out);
        return ExitAnswered;
    }
    if (!options.seedGiven)
        options.drive.seed = std::random_device()();
    if (!options.csvPath.isEmpty())
        return recordDrive(options, out, err);

    RecordFile record;
    if (!record.open(options.recordPath, err))
        return ExitUsage;
    const DriveSettings drive = options.drive;
    const char separator = hostlink::localeDecimalSeparator();
    Streaming streaming;
    streaming.targets = options.targets;
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        return record.run(feed, clock, separator, [&](PacketFeed &recorded) {
            return streamDrive(drive, separator, clock, recorded, progress);
        });
    };
    streaming.statusText = [](const StreamProgress &done, double seconds) {
        QByteArray text = "simulate: " + counted(done.packets, "packet") + ", ";
        // The first packet goes out at once: the rate is the packets after it over the time.
        if (seconds >= 0.5)
            text += oneDecimal(double(done.packets - 1) / seconds) + "/s, ";
        return text + clockText(seconds);
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "simulate: " + counted(done.packets, "packet") + " in " +
                          oneDecimal(seconds) + " s, seed " + QByteArray::number(drive.seed);
        if (done.dropped)
            text += ", " + counted(done.dropped, "sample") + " skipped to keep pace";
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    return record.finish(streamToPrograms(streaming, out, err), err);
}

int replayCommand(const QByteArrayList &arguments, std::FILE *out, std::FILE *err)
{
    const ReplayOptions options = parseReplayOptions(arguments);
    if (options.help) {
        std::fputs(ReplayUsage, out);
        return ExitAnswered;
    }
    QFile file(options.file);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", qPrintable(options.file),
                     qPrintable(file.errorString()));
        return ExitUsage;
    }
    if (file.isSequential()) {
        std::fprintf(err,
                     "kavro-host: cannot replay %s: it can be read only once, and a log is read "
                     "twice (checked whole, then sent)\n",
                     qPrintable(options.file));
        return ExitUsage;
    }
    const auto logError = [&](const LogError &error) {
        std::fprintf(err, "%s:%d:%d: %s\n", qPrintable(options.file), error.line(), error.column(),
                     error.what());
        return int(ExitUsage);
    };
    const auto readError = [&](const LogReadError &error) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", qPrintable(options.file),
                     error.what());
        return int(ExitUsage);
    };

    LogSummary log;
    try {
        StatusLine status(err, StatusLine::isTerminal(err));
        const qint64 size = file.size();
        log = checkReplayLog(file, [&](qint64 bytesRead) {
            const double share = size > 0 ? double(bytesRead) / double(size) : 1;
            status.show("replay: checking " + QFile::encodeName(options.file) + ' ' +
                        progressBar(share, 1, 24) + ' ' + QByteArray::number(int(share * 100)) +
                        '%');
        });
    } catch (const LogError &error) {
        return logError(error);
    } catch (const LogReadError &error) {
        return readError(error);
    }
    if (!file.seek(0)) {
        std::fprintf(err, "kavro-host: cannot read %s again: %s\n", qPrintable(options.file),
                     qPrintable(file.errorString()));
        return ExitUsage;
    }

    const char separator = hostlink::localeDecimalSeparator();
    const QByteArray total = oneDecimal(log.duration());
    Streaming streaming;
    streaming.targets = options.targets;
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        LogReader reader(file);
        return streamLog(reader, options.speed, separator, clock, feed, progress);
    };
    streaming.statusText = [&](const StreamProgress &done, double) {
        return "replay " + progressBar(done.elapsed, log.duration(), 24) + ' ' +
               oneDecimal(done.elapsed) + '/' + total + " s";
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "replay: " + counted(done.packets, "packet") + " from " +
                          QFile::encodeName(options.file) + ", " + oneDecimal(done.elapsed) +
                          " of " + total + " s of log in " + oneDecimal(seconds) + " s";
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    // The log may have changed since it was checked.
    try {
        return streamToPrograms(streaming, out, err);
    } catch (const LogError &error) {
        return logError(error);
    } catch (const LogReadError &error) {
        return readError(error);
    }
}

} // namespace

quint32 parsePacketType(const QByteArray &text)
{
    if (text == "init")
        return hostlink::ptInit;
    if (text == "data")
        return hostlink::ptData;
    if (text == "parameter")
        return hostlink::ptParameter;
    if (text == "save")
        return hostlink::ptSave;
    return parseNumber(text, "packet type");
}

quint32 parseMessage(const QByteArray &text)
{
    if (text == "hide-all")
        return hostlink::WM_HIDEALLPIDS;
    if (text == "checking-off")
        return hostlink::WM_CHECKINGOFF;
    if (text == "checking-on")
        return hostlink::WM_CHECKINGON;
    return parseNumber(text, "message");
}

SimulateOptions parseSimulateOptions(const QByteArrayList &arguments)
{
    SimulateOptions options;
    options.drive.pids = int(drivePids().size());
    const QByteArrayList positional =
        readOptions(arguments, options.help, [&](const QByteArray &name, const QByteArray &value) {
            if (name == "--to") {
                options.targets = parseTargets(value);
            } else if (name == "--rate") {
                options.drive.rate = parseDecimal(value, "rate", 0.1, 1000);
            } else if (name == "--duration") {
                options.drive.duration = parseDecimal(value, "duration", 0.001, 1e9);
            } else if (name == "--seed") {
                bool ok = false;
                options.drive.seed = value.toULongLong(&ok, 10);
                if (!ok)
                    throw UsageError("not a valid seed: " + value.toStdString());
                options.seedGiven = true;
            } else if (name == "--pids") {
                bool ok = false;
                options.drive.pids = value.toInt(&ok, 10);
                const int most = int(drivePids().size());
                if (!ok || options.drive.pids < DashboardPidCount || options.drive.pids > most)
                    throw UsageError("--pids takes a number from " +
                                     std::to_string(DashboardPidCount) + " to " +
                                     std::to_string(most) + ": " + value.toStdString());
            } else if (name == "--csv") {
                options.csvPath = QFile::decodeName(value);
            } else if (name == "--record") {
                options.recordPath = QFile::decodeName(value);
            } else {
                return false;
            }
            return true;
        });
    if (!positional.isEmpty())
        throw UsageError("simulate takes no arguments: " + positional.first().toStdString());
    if (!options.csvPath.isEmpty() && !options.drive.duration && !options.help)
        throw UsageError("--csv needs --duration");
    if (!options.csvPath.isEmpty() && !options.recordPath.isEmpty())
        throw UsageError("--csv writes the drive instead of sending it: --record goes without it");
    return options;
}

ReplayOptions parseReplayOptions(const QByteArrayList &arguments)
{
    ReplayOptions options;
    const QByteArrayList positional =
        readOptions(arguments, options.help, [&](const QByteArray &name, const QByteArray &value) {
            if (name == "--to")
                options.targets = parseTargets(value);
            else if (name == "--speed")
                options.speed = parseDecimal(value, "speed", 0.01, 1000);
            else
                return false;
            return true;
        });
    if (options.help)
        return options;
    if (positional.size() != 1)
        throw UsageError("replay takes one FILE");
    options.file = QFile::decodeName(positional.first());
    return options;
}

int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    try {
        if (arguments.isEmpty())
            throw UsageError("no command given");
        const QByteArray command = arguments.first();
        const QByteArrayList rest = arguments.mid(1);
        if (command == "--help" || command == "help") {
            std::fputs(MainUsage, out);
            return ExitAnswered;
        }
        if (command == "send")
            return sendCommand(rest, in, out, err);
        if (command == "post")
            return postCommand(rest, out, err);
        if (command == "simulate")
            return simulateCommand(rest, out, err);
        if (command == "replay")
            return replayCommand(rest, out, err);
        if (command == "obd")
            return obdCommand(rest, out, err);
        throw UsageError("unknown command: " + command.toStdString());
    } catch (const UsageError &error) {
        std::fprintf(err, "kavro-host: %s (see 'kavro-host --help')\n", error.what());
        return ExitUsage;
    }
}

} // namespace hostcli
