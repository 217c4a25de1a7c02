/*
 * Runs kavro-host: run() catches any UsageError and prints it with a pointer to the right help.
 * runCommandLine first reads only --help and --version before the command, looks the command up in
 * the commands() table, reads the rest of the words against that command's definition, and calls
 * its runner. send, post and status connect a Client to one program through deliver and print its
 * answer. simulate, replay and stream fill a Streaming with callbacks and hand it to
 * streamToPrograms. That function connects a Fanout, optionally wraps it for publishing, draws a
 * status line and prints a summary. Exit statuses are the ones the footers list.
 */
#include "commandline.h"

#include "client.h"
#include "conversions.h"
#include "drivepids.h"
#include "driverecorder.h"
#include "endpoint.h"
#include "fanout.h"
#include "hostpacket.h"
#include "hoststatus.h"
#include "linestream.h"
#include "obdcommand.h"
#include "pacing.h"
#include "replaylog.h"
#include "statusline.h"
#include "streamcommand.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

namespace hostcli {

namespace {

// Shown in the main help, between the synopsis and the list of commands.
const char *const Description = "Feeds the Kavro Gauges display programs with host packets.\n";

// The footer shared by send, post and status, whose statuses come from deliver.
const char *const AnswerStatuses =
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost "
    "connection\n";

// The footer of simulate. replay and stream spell out their own.
const char *const StreamStatuses =
    "exit status: 0 done, 2 usage error or unwritable FILE, 3 none of the programs running at\n"
    "the start, 4 a program went away or stopped answering during the run\n";

// Used by send, post and status, where commonOptions reads --to as exactly one program.
const OptionSpec ProgramOption{{"t", "to"}, "PROGRAM", "pidgrid (default) or visual"};
const OptionSpec TimeoutOption{
    {"timeout"}, "MS", "give up after MS milliseconds; without it, wait as long as it takes"};
// Used by the streaming commands, where targetsOption reads --to as a list of programs.
const OptionSpec TargetsOption{
    {"t", "to"}, "TARGETS", "pidgrid, visual or pidgrid,visual (default: both)"};

// Read by sendCommand: TYPE goes through parsePacketType, and TEXT becomes the packet bytes.
const CommandDefinition SendDefinition{
    "send",
    "send one packet and print the program's result",
    "kavro-host send [--to pidgrid|visual] [--timeout MS] TYPE [TEXT|-]",
    "Sends one packet and prints the program's result (1, 0, -1, ...) alone on a line.\n"
    "TYPE is init, data, parameter, save or a number (0, 1, 3, 4, or any other).\n"
    "Without TEXT, or with -, the packet text is read from standard input, as bytes.\n"
    "A TEXT that begins with '-' goes after '--', which ends the options.\n",
    {ProgramOption, TimeoutOption},
    AnswerStatuses,
};

const CommandDefinition PostDefinition{
    "post",
    "send a private window message to a program and print its result",
    "kavro-host post [--to pidgrid|visual] [--timeout MS] MESSAGE",
    "Sends a private window message and prints the program's result.\n"
    "MESSAGE is hide-all, checking-off, checking-on or a message number.\n",
    {ProgramOption, TimeoutOption},
    AnswerStatuses,
};

// The second synopsis line is indented so TEXT sits under the options of the first line.
// usageLines adds its own seven spaces in front of it.
const CommandDefinition StatusDefinition{
    "status",
    "tell a program the host's state and print its result",
    "kavro-host status [--to pidgrid|visual] [--timeout MS] [--stopped] [--stale-after SECONDS]\n"
    "                  TEXT",
    "Sends the host's status: TEXT, a short line the program shows with the time it came,\n"
    "and whether values are coming. A program that knows the message answers 1; it then counts\n"
    "the host as alive (the grid program's watchdog starts over) and marks old values.\n",
    {ProgramOption,
     TimeoutOption,
     {{"stopped"}, {}, "no values are coming: those shown are old"},
     {{"stale-after"},
      "SECONDS",
      "values not renewed for SECONDS count as old (0, the default: only when stopped)"}},
    AnswerStatuses,
};

// Two forms: streaming to the programs, or with --csv writing the log instead. simulateOptions and
// simulateCommand refuse the combinations the forms leave out. The options from publishOptionSpecs
// follow the command's own.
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
    QList<OptionSpec>{
        TargetsOption,
        {{"r", "rate"}, "HZ", "DATA packets per second, 0.1 to 1000 (default 20)"},
        {{"d", "duration"}, "SECONDS", "stop after this much driving (default: until Ctrl-C)"},
        {{"s", "seed"}, "N", "drive exactly as a run with this seed did (default: a new drive)"},
        {{"p", "pids"}, "N", "announce N PIDs, from the dashboard's 11 up to 27 (default 27)"},
        {{"c", "csv"},
         "FILE",
         "write the drive to FILE (- for standard output) as a log for\n"
         "'kavro-host replay', as fast as it is computed, instead of sending it\n"
         "(needs --duration)"},
        {{"record"}, "FILE", "also write the drive to FILE as a log, each line as it is sent"},
    } + publishOptionSpecs(),
    StreamStatuses,
};

// Read by replayOptions, which takes exactly one positional word as FILE.
const CommandDefinition ReplayDefinition{
    "replay",
    "stream a recorded log",
    "kavro-host replay [--to TARGETS] [--speed FACTOR] FILE|-",
    "Streams a recorded log to the display programs at its recorded pace: an INIT packet from\n"
    "the column headers, then a DATA packet per row. The whole log is checked first: a\n"
    "malformed one is refused with FILE:LINE:COLUMN and nothing is sent. On a terminal a\n"
    "progress bar shows the log's time; at the end a summary gives the answers of each program.\n"
    "\n"
    "FILE is CSV, or - to read it from standard input: a header line with the time column\n"
    "first and then one column per PID, headed by its key (%RPM%) or by \"Description (%RPM%)\";\n"
    "then a line per sample with the time in seconds and the values, numbers written with a\n"
    "decimal point (an empty cell sends nothing for its PID). Cells are separated by commas, or\n"
    "by semicolons, with decimal commas, as spreadsheets write them in some languages.\n"
    "docs/host.md has the details.\n",
    QList<OptionSpec>{
        TargetsOption,
        {{"s", "speed"}, "FACTOR", "play FACTOR times as fast, 0.01 to 1000 (default 1)"},
    } + publishOptionSpecs(),
    "exit status: 0 done, 2 usage error or malformed FILE, 3 none of the programs running at the\n"
    "start, 4 a program went away or stopped answering during the run\n",
};

// Takes no positional words: streamCommand refuses them through noArguments.
const CommandDefinition StreamDefinition{
    "stream",
    "send each line of standard input as it comes",
    "kavro-host stream [--to TARGETS]",
    "Reads lines from standard input and sends each to the display programs as it arrives.\n"
    "The lines are either a replay log, whose header line announces the PIDs in an INIT\n"
    "packet and whose rows each send a DATA packet:\n"
    "    Time,%RPM%,%MPH%\n"
    "    0.1,800,0\n"
    "or packet items, each line a DATA packet, its new keys announced first:\n"
    "    %RPM%,800;%MPH%,0;\n"
    "A malformed line is told with its line number and skipped. The end of the input ends the\n"
    "stream; a summary gives the lines read and the answers of each program.\n",
    QList<OptionSpec>{TargetsOption} + publishOptionSpecs(),
    "exit status: 0 done, 2 usage error, 3 none of the programs running at the start, 4 a\n"
    "program went away or stopped answering during the run\n",
};

// The argument bytes as the parser takes them: Latin-1 keeps every byte as it is.
QString word(const QByteArray &argument)
{
    return QString::fromLatin1(argument);
}

// Reverses word(): the characters word() makes are all below U+0100, so the bytes come back
// unchanged.
QByteArray bytes(const QString &word)
{
    return word.toLatin1();
}

// The option as the user would type it: "-x" for one letter, "--rate" for a longer name.
QByteArray dashed(const QString &name)
{
    return (name.size() == 1 ? "-" : "--") + bytes(name);
}

// Single quotes around the raw bytes, for UsageError messages.
std::string quoted(const QByteArray &text)
{
    return "'" + text.toStdString() + "'";
}

// "see 'kavro-host send --help'" once the command is known, and "see 'kavro-host --help'" while
// command is null.
QByteArray helpOf(const char *command)
{
    return QByteArray("see 'kavro-host ") + (command ? QByteArray(command) + ' ' : "") + "--help'";
}

// Appended after each command's own options, both in the parser and in the help. Built once, on
// the first call.
const QList<OptionSpec> &standardOptions()
{
    static const QList<OptionSpec> options{
        {{"h", "help"}, {}, "show this help"},
        {{"V", "version"}, {}, "show the version of kavro-host"},
    };
    return options;
}

// Heads are padded to two columns past the widest head. Example: "  -h, --help" (12) beside "
// --timeout MS" (18) puts every description at column 20, and indents a description's later lines
// by 20 spaces.
QByteArray optionLines(const QList<OptionSpec> &options)
{
    QByteArrayList heads;
    qsizetype width = 0;
    for (const OptionSpec &option : options) {
        // Six spaces stand in for "  -x, " so long names line up. names.last() is the long name,
        // or the only name.
        QByteArray head = option.names.first().size() == 1
                              ? "  -" + bytes(option.names.first()) + ", "
                              : QByteArray("      ");
        head += "--" + bytes(option.names.last());
        if (!option.valueName.isEmpty())
            head += ' ' + bytes(option.valueName);
        width = std::max(width, head.size());
        heads.append(head);
    }
    QByteArray text;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QByteArrayList lines = QByteArray(options[i].description).split('\n');
        text += heads[i].leftJustified(width + 2) + lines.first() + '\n';
        for (const QByteArray &line : lines.mid(1))
            text += QByteArray(width + 2, ' ') + line + '\n';
    }
    return text;
}

// "usage: " goes before the first form, and seven spaces, the same width, go before each later
// form.
QByteArray usageLines(const char *usage)
{
    QByteArray text;
    const QByteArrayList forms = QByteArray(usage).split('\n');
    for (qsizetype i = 0; i < forms.size(); ++i)
        text += (i == 0 ? "usage: " : "       ") + forms[i] + '\n';
    return text;
}

// KAVRO_VERSION is a string literal, joined to the literals around it at compile time.
QByteArray versionText()
{
    return "kavro-host " KAVRO_VERSION "\n";
}

// Base 10 only, up to 4294967295. "4294967296" parses as an unsigned long long but is above the
// 32-bit range, so it gives nothing.
std::optional<quint32> readNumber(const QByteArray &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

// The defaults stand when the options are absent: the grid program, and -1 for waiting as long as
// it takes.
struct Common
{
    hostlink::Program program = hostlink::Program::PidGrid;
    int timeoutMs = -1;
};

// --to must name exactly one program here. --timeout refuses negatives and anything toInt cannot
// read, so -1 only ever comes from the default.
Common commonOptions(const CommandArguments &arguments)
{
    Common common;
    if (arguments.isSet("to")) {
        const QByteArray value = arguments.value("to");
        if (value.isEmpty())
            throw UsageError("--to needs a program: pidgrid or visual");
        const auto program = hostlink::programFromName(QString::fromLatin1(value));
        if (!program)
            throw UsageError("--to takes pidgrid or visual, not " + quoted(value));
        common.program = *program;
    }
    if (arguments.isSet("timeout")) {
        const QByteArray value = arguments.value("timeout");
        bool ok = false;
        common.timeoutMs = value.toInt(&ok);
        if (!ok || common.timeoutMs < 0)
            throw UsageError("--timeout takes a number of milliseconds, not " + quoted(value));
    }
    return common;
}

// At most limit bytes: reading stops there, however much more the input holds.
QByteArray readAtMost(std::FILE *in, qsizetype limit)
{
    QByteArray data;
    char buffer[4096];
    std::size_t n;
    // Each read asks for no more than what is left below limit, so the input is never read past
    // it. fread returning zero, at end of input or on an error, ends the loop.
    while (data.size() < limit &&
           (n = std::fread(buffer, 1, std::min(sizeof buffer, std::size_t(limit - data.size())),
                           in)) > 0)
        data.append(buffer, qsizetype(n));
    return data;
}

// Connects to common.program, runs request, and prints the qint32 result alone on out. Exceptions
// other than the two caught here propagate to the caller: a UsageError reaches run().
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
        // Only a NotRunning transport error counts as the program being absent. Any other
        // transport error, such as a time-out or a lost connection, gives the no-answer status.
        if (error.kind() == TransportError::Kind::NotRunning) {
            std::fprintf(err, "kavro-host: %s is not running (%s)\n",
                         qPrintable(hostlink::programName(common.program)), error.what());
            return ExitNotRunning;
        }
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNoAnswer;
    }
}

// Words are TYPE and an optional TEXT. A missing TEXT, or "-", reads the packet from in.
int sendCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const Common common = commonOptions(arguments);
    const QByteArrayList &words = arguments.positional();
    if (words.isEmpty())
        throw UsageError("send needs a packet TYPE: init, data, parameter, save or a number");
    // Example: "send data a b" has 3 words and is told "2 words after TYPE". A TEXT in quotes
    // arrives as one word.
    if (words.size() > 2)
        throw UsageError("send takes TYPE and one TEXT, not " + std::to_string(words.size() - 1) +
                         " words after TYPE: put a TEXT with blanks between quotes");
    const quint32 type = parsePacketType(words[0]);
    const bool fromInput = words.size() == 1 || words[1] == "-";
    // A TEXT given on the command line is checked before anything is read.
    if (!fromInput && words[1].size() > hostlink::MaxPayload)
        throw UsageError("packet text longer than the 1 MiB limit");
    // Reading one byte past MaxPayload tells an input that exactly fills the limit from a longer
    // one, without reading the rest.
    const QByteArray text = fromInput ? readAtMost(in, hostlink::MaxPayload + 1) : words[1];
    if (text.size() > hostlink::MaxPayload)
        throw UsageError("standard input holds more than the 1 MiB limit of a packet text; "
                         "stopped reading there, nothing sent");
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.sendPacket(type, text, common.timeoutMs);
    });
}

// Standard input is not used. Exactly one MESSAGE, read by parseMessage.
int postCommand(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const Common common = commonOptions(arguments);
    if (arguments.positional().size() != 1)
        throw UsageError("post takes one MESSAGE: hide-all, checking-off, checking-on or a number");
    const quint32 message = parseMessage(arguments.positional().first());
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.postMessage(message, common.timeoutMs);
    });
}

int statusCommand(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const Common common = commonOptions(arguments);
    if (arguments.positional().size() != 1)
        throw UsageError("status takes one TEXT: put a TEXT with blanks between quotes");
    hostlink::HostStatus status;
    status.text = arguments.positional().first();
    // The TEXT may take at most MaxMessagePayload minus 16 bytes, and the message names that
    // number.
    if (status.text.size() > hostlink::MaxMessagePayload - 16)
        throw UsageError("status TEXT longer than " +
                         std::to_string(hostlink::MaxMessagePayload - 16) + " bytes");
    if (arguments.isSet("stopped"))
        status.state = hostlink::HostStatus::State::Stopped;
    // parseStaleSeconds decides what reads. A failure is told with the range 0 to MaxStaleSeconds.
    if (arguments.isSet("stale-after")) {
        const QByteArray value = arguments.value("stale-after");
        const auto seconds = hostlink::HostStatus::parseStaleSeconds(value);
        if (!seconds)
            throw UsageError("--stale-after takes whole seconds from 0 to " +
                             std::to_string(hostlink::HostStatus::MaxStaleSeconds) + ", not " +
                             quoted(value));
        status.staleAfterSeconds = *seconds;
    }
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.postStatus(status, common.timeoutMs);
    });
}

// Without --to, both programs, grid program first; with it, the list from the last --to given.
QList<hostlink::Program> targetsOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("to"))
        return {hostlink::Program::PidGrid, hostlink::Program::Visual};
    return parseTargets(arguments.value("to"));
}

// No command reads arguments besides its options.
void noArguments(const CommandArguments &arguments, const char *command)
{
    if (!arguments.positional().isEmpty())
        throw UsageError(std::string(command) + " takes options only, not " +
                         quoted(arguments.positional().first()));
}

// "1 packet", "2 packets".
QByteArray counted(qint64 count, const char *noun)
{
    return QByteArray::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

} // namespace

// Names are split at commas and trimmed. A repeat is kept once, in order of first appearance:
// "visual,pidgrid,visual" gives visual, then pidgrid.
QList<hostlink::Program> parseTargets(const QByteArray &text)
{
    if (text.isEmpty())
        throw UsageError("--to needs a program: pidgrid, visual or pidgrid,visual");
    QList<hostlink::Program> programs;
    for (const QByteArray &name : text.split(',')) {
        const auto program = hostlink::programFromName(QString::fromLatin1(name.trimmed()));
        if (!program)
            throw UsageError("--to takes pidgrid, visual or pidgrid,visual, not " + quoted(name));
        if (!programs.contains(*program))
            programs.append(*program);
    }
    return programs;
}

double parseDecimal(const QByteArray &text, const char *option, double low, double high)
{
    const std::string name = std::string("--") + option;
    double value = 0;
    try {
        value = hosttext::StrToFloat(text, '.');
    } catch (const hosttext::ConversionError &) {
        throw UsageError(name + " takes a number written with a decimal point, like 12.5, not " +
                         quoted(text));
    }
    // Negated so that a NaN, which fails every comparison, is refused as out of range.
    if (!(value >= low && value <= high))
        throw UsageError(name + " takes a number from " +
                         hosttext::FloatToStr(low, '.').toStdString() + " to " +
                         hosttext::FloatToStr(high, '.').toStdString() + ", not " + quoted(text));
    return value;
}

// The programs' names joined by commas, for status lines and messages.
QByteArray namesOf(const QList<hostlink::Program> &programs)
{
    QByteArrayList names;
    for (const hostlink::Program program : programs)
        names.append(hostlink::programName(program).toLatin1());
    return names.join(',');
}

// Fixed notation with one decimal: 12.345 gives "12.3" and 3 gives "3.0".
QByteArray oneDecimal(double value)
{
    return QByteArray::number(value, 'f', 1);
}

// The shared run of simulate, replay and stream. The command's callbacks in streaming supply the
// packets, the status text and the headline. This function owns the clock, the status line, the
// fanout to the programs and the optional publishing, and turns how the programs fared into the
// exit status.
int streamToPrograms(const Streaming &streaming, std::FILE *out, std::FILE *err)
{
    StopSignals stop;
    SystemClock clock(stop);
    StatusLine status(err, StatusLine::isTerminal(err));
    // Hands the status line to the command before anything connects, so its own notes, such as
    // stream's skipped lines, go to the same line.
    if (streaming.started)
        streaming.started(status);
    Fanout fanout(streaming.targets, clock,
                  [&](const QByteArray &message) { status.note(message); });
    try {
        // Fails only when none of the targets connects. With one program up, the run goes on and
        // the other is tried again later. An empty target list skips the check.
        if (!streaming.targets.isEmpty() && fanout.connectAll() == 0) {
            std::fprintf(err, "kavro-host: not running: %s\n",
                         namesOf(streaming.targets).constData());
            return ExitNotRunning;
        }
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNotRunning;
    }
    std::optional<PublishingFeed> publishing;
    if (streaming.publish) {
        try {
            // A setup failure of publishing is reported as a usage error, with its status, before
            // any packet is sent.
            publishing.emplace(*streaming.publish, fanout, status);
        } catch (const mqtt::SetupError &error) {
            throw UsageError(error.what());
        }
    }
    // Packets go through publishing when it is set up, and straight to the fanout otherwise.
    // publishing is given the fanout, so the programs still receive them.
    PacketFeed &feed = publishing ? static_cast<PacketFeed &>(*publishing) : fanout;

    const Instant start = clock.now();
    const auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(clock.now() - start).count();
    };
    // Starting one second in the past lets the first progress call draw at once, instead of
    // waiting out the 200 ms gap.
    Instant drawn = start - std::chrono::seconds(1);
    const ProgressHandler progress = [&](const StreamProgress &done) {
        // Redraws at most every 200 ms, and never when the status line is disabled.
        if (!status.enabled() || clock.now() - drawn < std::chrono::milliseconds(200))
            return;
        drawn = clock.now();
        QList<hostlink::Program> sending;
        QList<hostlink::Program> waiting;
        for (const TargetReport &report : fanout.reports())
            (report.connected ? sending : waiting).append(report.program);
        // Example: "simulate: 40 packets, 20.0/s, …  to pidgrid (visual waiting)", with " and "
        // plus the publishing URL added when publishing is on.
        QByteArray text = streaming.statusText(done, secondsSinceStart()) + "  to " +
                          (sending.isEmpty() ? QByteArray("none") : namesOf(sending));
        if (!waiting.isEmpty())
            text += " (" + namesOf(waiting) + " waiting)";
        if (publishing)
            text += " and " + streaming.publish->link.url.text();
        status.show(text);
    };

    const StreamProgress done = streaming.run(clock, feed, progress);
    // The last packets are answered in a moment, unless a program is stuck: it is left then, and
    // counted so.
    fanout.finish(std::chrono::milliseconds(done.stopped ? 1000 : 2000));
    // Publishing is finished after the fanout, so its summary covers every packet sent.
    const QByteArray published = publishing ? publishing->finish() : QByteArray();
    // The status line is cleared before the summary goes to out, so the two do not share a
    // terminal line.
    status.clear();
    std::fprintf(out, "%s\n", streaming.headline(done, secondsSinceStart()).constData());
    for (const TargetReport &report : fanout.reports())
        std::fprintf(out, "%s\n", report.summary().constData());
    if (publishing)
        std::fprintf(out, "%s\n", published.constData());
    std::fflush(out);
    // A program that went away during the run sets the no-answer status, even when the other
    // program answered throughout.
    return fanout.anyWentAway() ? ExitNoAnswer : ExitAnswered;
}

namespace {

// The name of a FILE argument in messages.
QByteArray fileName(const QString &path)
{
    // Names the FILE in messages, with "standard input" for "-".
    return path == "-" ? QByteArray("standard input") : QFile::encodeName(path);
}

int recordDrive(const SimulateOptions &options, std::FILE *out, std::FILE *err)
{
    // simulateOptions refuses --csv without --duration, so duration is always set here.
    const QByteArray seconds = hosttext::FloatToStr(*options.drive.duration, '.');
    if (options.csvPath == "-") {
        QFile file;
        // QFile opens on the FILE* itself. Writing succeeds only when both the open and the flush
        // work. Since out carries the log, the report goes to err.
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
    // A directory is refused with its own message before QSaveFile tries it.
    if (QFileInfo(options.csvPath).isDir()) {
        std::fprintf(err, "kavro-host: cannot write %s: it is a directory, not a file\n",
                     qPrintable(options.csvPath));
        return ExitUsage;
    }
    // QSaveFile writes to a temporary file and replaces the target only when commit succeeds, so a
    // failed write leaves any existing file as it was.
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

// The number of PIDs defaults to all of drivePids(). The checks run in this order, so --csv
// together with --record is refused by the --record check.
SimulateOptions simulateOptions(const CommandArguments &arguments)
{
    noArguments(arguments, "simulate");
    SimulateOptions options;
    options.targets = targetsOption(arguments);
    options.drive.pids = int(drivePids().size());
    if (arguments.isSet("rate"))
        options.drive.rate = parseDecimal(arguments.value("rate"), "rate", 0.1, 1000);
    if (arguments.isSet("duration"))
        options.drive.duration = parseDecimal(arguments.value("duration"), "duration", 0.001, 1e9);
    if (arguments.isSet("seed")) {
        const QByteArray value = arguments.value("seed");
        bool ok = false;
        options.drive.seed = value.toULongLong(&ok, 10);
        if (!ok)
            throw UsageError("--seed takes a whole number from 0 to 18446744073709551615, not " +
                             quoted(value));
        options.seedGiven = true;
    }
    if (arguments.isSet("pids")) {
        const QByteArray value = arguments.value("pids");
        bool ok = false;
        options.drive.pids = value.toInt(&ok, 10);
        const int most = int(drivePids().size());
        // From DashboardPidCount up to the size of drivePids(). "abc" fails toInt and gets the
        // same message.
        if (!ok || options.drive.pids < DashboardPidCount || options.drive.pids > most)
            throw UsageError("--pids takes a number from " + std::to_string(DashboardPidCount) +
                             " to " + std::to_string(most) + ", not " + quoted(value));
    }
    if (arguments.isSet("csv")) {
        options.csvPath = QFile::decodeName(arguments.value("csv"));
        if (options.csvPath.isEmpty())
            throw UsageError("--csv needs a FILE, or - for standard output");
        if (!options.drive.duration)
            throw UsageError("--csv needs --duration SECONDS: how much drive to write");
    }
    if (arguments.isSet("record")) {
        options.recordPath = QFile::decodeName(arguments.value("record"));
        if (options.recordPath.isEmpty())
            throw UsageError("--record needs a FILE");
        if (!options.csvPath.isEmpty())
            throw UsageError("--csv writes the drive instead of sending it: --record goes "
                             "without it");
    }
    return options;
}

int simulateCommand(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    SimulateOptions options = simulateOptions(arguments);
    // A fresh seed from random_device when none is given. The headline and the --csv report print
    // it, so a run can be repeated with --seed.
    if (!options.seedGiven)
        options.drive.seed = std::random_device()();
    if (!options.csvPath.isEmpty()) {
        // With --csv nothing is sent or published, so --publish is refused there.
        if (arguments.isSet("publish"))
            throw UsageError("--csv writes the drive instead of sending it: --publish goes "
                             "without it");
        return recordDrive(options, out, err);
    }

    RecordFile record;
    // A record file that cannot be opened ends the command with the usage status before any
    // program is connected.
    if (!record.open(options.recordPath, err))
        return ExitUsage;
    const DriveSettings drive = options.drive;
    const char separator = hosttext::localeDecimalSeparator();
    Streaming streaming;
    streaming.targets = options.targets;
    addPublishing(streaming, arguments);
    // record.run wraps the feed, so each packet streamDrive sends also goes to the record file
    // when one is open.
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        return record.run(feed, clock, separator, [&](PacketFeed &recorded) {
            return streamDrive(drive, separator, clock, recorded, progress);
        });
    };
    // Example: 41 packets after 2.0 s show "20.0/s", that is 40 over 2.0. Before half a second, no
    // rate is shown.
    streaming.statusText = [](const StreamProgress &done, double seconds) {
        QByteArray text = "simulate: " + counted(done.packets, "packet") + ", ";
        // The first packet goes out at once: the rate is the packets after it over the time.
        if (seconds >= 0.5)
            text += oneDecimal(double(done.packets - 1) / seconds) + "/s, ";
        return text + clockText(seconds);
    };
    // A nonzero dropped count adds how many samples were skipped to keep pace, and a stop adds ",
    // stopped".
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "simulate: " + counted(done.packets, "packet") + " in " +
                          oneDecimal(seconds) + " s, seed " + QByteArray::number(drive.seed);
        if (done.dropped)
            text += ", " + counted(done.dropped, "sample") + " skipped to keep pace";
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    // record.finish receives the streaming status and returns the command's exit status.
    return record.finish(streamToPrograms(streaming, out, err), err);
}

// Standard input is given as FILE "-". The file is not opened here.
ReplayOptions replayOptions(const CommandArguments &arguments)
{
    ReplayOptions options;
    options.targets = targetsOption(arguments);
    if (arguments.isSet("speed"))
        options.speed = parseDecimal(arguments.value("speed"), "speed", 0.01, 1000);
    const QByteArrayList &files = arguments.positional();
    if (files.isEmpty())
        throw UsageError("replay needs a log FILE, or - to read the log from standard input");
    if (files.size() > 1)
        throw UsageError("replay takes one FILE, not " + std::to_string(files.size()));
    options.file = QFile::decodeName(files.first());
    return options;
}

// The most of standard input replay keeps to check it: hours of a drive; a larger log is given
// as a FILE.
constexpr qint64 MaxStandardInputLog = 256 * 1024 * 1024;

// The log opened to be read twice, checked whole and then sent: standard input is kept in a
// temporary file first. Nothing, with the reason told, when it cannot be.
std::unique_ptr<QFile> openLog(const QString &path, std::FILE *in, std::FILE *err)
{
    // Standard input can be read only once, so it is copied to a temporary file that can be read
    // twice.
    if (path == "-") {
        auto copy = std::make_unique<QTemporaryFile>();
        bool kept = copy->open();
        char buffer[65536];
        std::size_t n;
        qint64 size = 0;
        // Reading stops once size passes the limit, so at most one 64 KiB buffer beyond it is
        // read.
        while (kept && size <= MaxStandardInputLog &&
               (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            kept = copy->write(buffer, qint64(n)) == qint64(n);
            size += qint64(n);
        }
        if (size > MaxStandardInputLog) {
            std::fprintf(err,
                         "kavro-host: standard input holds more than %lld MiB, more than replay "
                         "keeps to check it; save the log to a file and give its name\n",
                         MaxStandardInputLog / (1024 * 1024));
            return nullptr;
        }
        // errno is reported when fread failed on in. Otherwise the temporary file's error is
        // reported. The seek back to 0 lets the check read from the start.
        if (!kept || std::ferror(in) || !copy->seek(0)) {
            std::fprintf(err, "kavro-host: cannot keep standard input to check it: %s\n",
                         std::ferror(in) ? std::strerror(errno) : qPrintable(copy->errorString()));
            return nullptr;
        }
        return copy;
    }
    // Opening a named pipe waits for a writer, and a log is read twice (checked whole, then
    // sent): only a regular file will do.
    const QFileInfo info(path);
    if (info.isDir()) {
        std::fprintf(err, "kavro-host: cannot read %s: it is a directory, not a log file\n",
                     qPrintable(path));
        return nullptr;
    }
    // A pipe or a device is refused here, before opening could wait on it.
    if (info.exists() && !info.isFile()) {
        std::fprintf(err,
                     "kavro-host: cannot replay %s: it is no regular file but a pipe or a device, "
                     "and a log is read twice (checked whole, then sent); give it on standard "
                     "input, as -\n",
                     qPrintable(path));
        return nullptr;
    }
    // A path that does not exist gets here too, and open's error tells why.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file->errorString()));
        return nullptr;
    }
    return file;
}

// Checks the whole log with a progress line, warns about an unfinished last line, rewinds, and
// then streams only the bytes that were checked. A log error, whether found in the check or while
// sending, is printed as FILE:LINE:COLUMN with the usage status.
int replayCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const ReplayOptions options = replayOptions(arguments);
    Streaming streaming;
    streaming.targets = options.targets;
    addPublishing(streaming, arguments);
    const std::unique_ptr<QFile> opened = openLog(options.file, in, err);
    if (!opened)
        return ExitUsage;
    QFile &file = *opened;
    const QByteArray name = fileName(options.file);
    const auto logError = [&](const LogError &error) {
        // Standard input is called "<stdin>" here, in the compiler-like form, and "standard input"
        // in the other messages.
        std::fprintf(err, "%s:%d:%d: %s\n", options.file == "-" ? "<stdin>" : name.constData(),
                     error.line(), error.column(), error.what());
        return int(ExitUsage);
    };
    const auto readError = [&](const LogReadError &error) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", name.constData(), error.what());
        return int(ExitUsage);
    };

    LogSummary log;
    try {
        StatusLine status(err, StatusLine::isTerminal(err));
        const qint64 size = file.size();
        log = checkReplayLog(file, [&](qint64 bytesRead) {
            // Example: 512 of 2048 bytes gives a share of 0.25, shown as 25%. An empty or unsized
            // file counts as complete.
            const double share = size > 0 ? double(bytesRead) / double(size) : 1;
            status.show("replay: checking " + name + ' ' + progressBar(share, 1, 24) + ' ' +
                        QByteArray::number(int(share * 100)) + '%');
        });
    } catch (const LogError &error) {
        return logError(error);
    } catch (const LogReadError &error) {
        return readError(error);
    }
    // Only a warning: the rows before the unfinished line are still streamed.
    if (log.unfinishedLine > 0)
        std::fprintf(err,
                     "kavro-host: %s: line %d has no line end and is no whole row: the log ends "
                     "before it\n",
                     name.constData(), log.unfinishedLine);
    // The check left the file at its end, so it is rewound before sending.
    if (!file.seek(0)) {
        std::fprintf(err, "kavro-host: cannot read %s again: %s\n", name.constData(),
                     qPrintable(file.errorString()));
        return ExitUsage;
    }

    const char separator = hosttext::localeDecimalSeparator();
    const QByteArray total = oneDecimal(log.duration());
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        // What was checked, however the log has grown since.
        LogReader reader(file, log.bytes);
        return streamLog(reader, options.speed, separator, clock, feed, progress);
    };
    // The bar and the times come from the log's own clock: elapsed out of log.duration(), in
    // seconds.
    streaming.statusText = [&](const StreamProgress &done, double) {
        return "replay " + progressBar(done.elapsed, log.duration(), 24) + ' ' +
               oneDecimal(done.elapsed) + '/' + total + " s";
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "replay: " + counted(done.packets, "packet") + " from " + name + ", " +
                          oneDecimal(done.elapsed) + " of " + total + " s of log in " +
                          oneDecimal(seconds) + " s";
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

// Reads standard input line by line during the run. Faults are noted on the status line and
// skipped, not fatal.
int streamCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    noArguments(arguments, "stream");
    const char separator = hosttext::localeDecimalSeparator();
    const LineStream *lines = nullptr;
    StatusLine *status = nullptr;
    Streaming streaming;
    streaming.targets = targetsOption(arguments);
    addPublishing(streaming, arguments);
    // Set before run starts, so the fault callback below can write notes to the status line.
    streaming.started = [&](StatusLine &line) { status = &line; };
    qint64 read = 0;
    qint64 skipped = 0;
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        DescriptorLines source(fileno(in), clock);
        LineStream stream(separator, feed);
        // lines points at the stream only while run is active. statusText shows 0 lines outside
        // that time.
        lines = &stream;
        const StreamProgress done = stream.run(
            source,
            [&](const LogError &fault) {
                status->note("line " + QByteArray::number(fault.line()) + ", column " +
                             QByteArray::number(fault.column()) + ": " + fault.what() +
                             "; line skipped");
            },
            progress);
        // The counts are copied out before stream goes out of scope, so the headline can report
        // them.
        read = stream.lines();
        skipped = stream.skipped();
        lines = nullptr;
        return done;
    };
    streaming.statusText = [&](const StreamProgress &done, double seconds) {
        return "stream: " + counted(lines ? lines->lines() : 0, "line") + ", " +
               counted(done.packets, "packet") + ", " + clockText(seconds);
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        QByteArray text = "stream: " + counted(done.packets, "packet") + " from " +
                          counted(read, "line") + " in " + oneDecimal(seconds) + " s";
        if (skipped)
            text += ", " + counted(skipped, "line") + " skipped";
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    return streamToPrograms(streaming, out, err);
}

using Runner = int (*)(const CommandArguments &, std::FILE *, std::FILE *, std::FILE *);

// A command's definition paired with its runner. Each runner gets the command's words already
// read, plus in, out and err.
struct Command
{
    const CommandDefinition &definition;
    Runner run;
};

// The order here is the order of the main help's list and of commandNames.
const QList<Command> &commands()
{
    static const QList<Command> all{
        {SendDefinition, sendCommand},
        {PostDefinition, postCommand},
        {StatusDefinition, statusCommand},
        {SimulateDefinition, simulateCommand},
        {ReplayDefinition, replayCommand},
        {StreamDefinition, streamCommand},
        {obdDefinition(), obdCommand},
        {subscribeDefinition(), subscribeCommand},
    };
    return all;
}

const Command *findCommand(const QByteArray &name)
{
    for (const Command &command : commands()) {
        if (name == command.definition.name)
            return &command;
    }
    return nullptr;
}

// Example: names a, b and c give "a, b or c".
QByteArray commandNames()
{
    QByteArrayList names;
    for (const Command &command : commands())
        names.append(command.definition.name);
    return names.first(names.size() - 1).join(", ") + " or " + names.last();
}

// Each name is padded to ten columns before its summary.
QByteArray mainHelp()
{
    QByteArray text = usageLines("kavro-host COMMAND [OPTIONS] ...\n"
                                 "kavro-host help COMMAND") +
                      '\n' + Description + "\ncommands:\n";
    for (const Command &command : commands())
        text += "  " + QByteArray(command.definition.name).leftJustified(10) +
                command.definition.summary + '\n';
    return text + "\noptions:\n" + optionLines(standardOptions()) +
           "\n'kavro-host COMMAND --help' or 'kavro-host help COMMAND' describes each command.\n";
}

// An unknown name throws, with the list of command names in the message.
const Command &commandNamed(const QByteArray &name)
{
    if (const Command *command = findCommand(name))
        return *command;
    throw UsageError(quoted(name) + " is not a command: use " + commandNames().toStdString());
}

// Sets command as soon as it is known, for the hint of a usage error.
int runCommandLine(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err,
                   const char *&command)
{
    // Before the command only --help and --version.
    static const CommandDefinition program{nullptr, nullptr, nullptr, nullptr, {}, nullptr};
    // Only --help and --version are known here. The first other word, and everything after it,
    // stays positional.
    const CommandArguments words(program, arguments, true);
    if (words.helpRequested()) {
        std::fputs(mainHelp().constData(), out);
        return ExitAnswered;
    }
    if (words.versionRequested()) {
        std::fputs(versionText().constData(), out);
        return ExitAnswered;
    }
    const QByteArrayList &positional = words.positional();
    // Example: {"send", "--to", "visual", "data"} gives four positional words, so rest is the last
    // three words of the original arguments, still as bytes.
    if (positional.isEmpty())
        throw UsageError("no command given: use " + commandNames().toStdString());
    // Everything from the command on is the command's.
    const QByteArrayList rest = arguments.last(positional.size() - 1);
    // "help", "help help", "help -h" and "help --help" all show the main help. "help send" shows
    // send's help, and more than one word is refused.
    if (positional.first() == "help") {
        static const QByteArrayList aboutHelp{"help", "-h", "--help"};
        if (rest.isEmpty() || (rest.size() == 1 && aboutHelp.contains(rest.first()))) {
            std::fputs(mainHelp().constData(), out);
            return ExitAnswered;
        }
        if (rest.size() > 1)
            throw UsageError("help takes one COMMAND, not " + std::to_string(rest.size()));
        std::fputs(helpText(commandNamed(rest.first()).definition).constData(), out);
        return ExitAnswered;
    }
    const Command &chosen = commandNamed(positional.first());
    // Set before the command's words are read, so a usage error in them points to this command's
    // help.
    command = chosen.definition.name;
    const CommandArguments commandWords(chosen.definition, rest);
    if (commandWords.helpRequested()) {
        std::fputs(helpText(chosen.definition).constData(), out);
        return ExitAnswered;
    }
    if (commandWords.versionRequested()) {
        std::fputs(versionText().constData(), out);
        return ExitAnswered;
    }
    return chosen.run(commandWords, in, out, err);
}

} // namespace

// The four names, or any number that fits 32 bits. Anything else throws.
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
    if (const std::optional<quint32> type = readNumber(text))
        return *type;
    throw UsageError(quoted(text) +
                     " is not a packet type: use init, data, parameter, save or a number from 0 "
                     "to 4294967295");
}

// The three names, or any number that fits 32 bits. Anything else throws.
quint32 parseMessage(const QByteArray &text)
{
    if (text == "hide-all")
        return hostlink::WM_HIDEALLPIDS;
    if (text == "checking-off")
        return hostlink::WM_CHECKINGOFF;
    if (text == "checking-on")
        return hostlink::WM_CHECKINGON;
    if (const std::optional<quint32> message = readNumber(text))
        return *message;
    throw UsageError(quoted(text) +
                     " is not a message: use hide-all, checking-off, checking-on or a number "
                     "from 0 to 4294967295");
}

// Reads simulate's words exactly as the command does, without running it.
SimulateOptions parseSimulateOptions(const QByteArrayList &arguments)
{
    return simulateOptions(CommandArguments(SimulateDefinition, arguments));
}

// Reads replay's words exactly as the command does, without opening the FILE.
ReplayOptions parseReplayOptions(const QByteArrayList &arguments)
{
    return replayOptions(CommandArguments(ReplayDefinition, arguments));
}

// The synopsis, a blank line, the description, "options:", the options with --help and --version
// last, a blank line and the footer.
QByteArray helpText(const CommandDefinition &command)
{
    return usageLines(command.usage) + '\n' + command.description + "\noptions:\n" +
           optionLines(command.options + standardOptions()) + '\n' + command.footer;
}

// With optionsEndAtFirstArgument, every word after the first positional one stays positional, so
// the words before a command leave the command's options alone.
CommandArguments::CommandArguments(const CommandDefinition &command,
                                   const QByteArrayList &arguments, bool optionsEndAtFirstArgument)
{
    if (optionsEndAtFirstArgument)
        parser_.setOptionsAfterPositionalArgumentsMode(
            QCommandLineParser::ParseAsPositionalArguments);
    const QList<OptionSpec> options = command.options + standardOptions();
    for (const OptionSpec &option : options) {
        QCommandLineOption parserOption(option.names);
        parserOption.setValueName(option.valueName);
        parser_.addOption(parserOption);
    }

    // The parser skips the first word, the program's name. A word such as "-5" would be read as
    // an option, so it stands in as a mark that no command line can hold: a NUL and its index.
    static const QRegularExpression negativeNumber("^-[0-9.]");
    QStringList words{"kavro-host"};
    for (const QByteArray &argument : arguments) {
        // Example: {"--rate", "-5"} becomes {"kavro-host", "--rate", NUL + "0"}, with setAside_
        // holding {"-5"}, and value("rate") restores "-5". "-.5" matches too.
        if (negativeNumber.match(word(argument)).hasMatch()) {
            words.append(QChar(0) + QString::number(setAside_.size()));
            setAside_.append(argument);
        } else {
            words.append(word(argument));
        }
    }

    if (!parser_.parse(words)) {
        if (const QStringList unknown = parser_.unknownOptionNames(); !unknown.isEmpty()) {
            const std::string option = dashed(unknown.first()).toStdString();
            if (!command.name)
                throw UsageError("kavro-host has no option " + option + " before its COMMAND");
            throw UsageError(std::string(command.name) + " has no option " + option);
        }
        // The parser's other faults name the word they are about between single quotes.
        static const QRegularExpression quotedWord("'(-+)([^'=]*)");
        // Example: an error text quoting '--timeout' captures "--" and "timeout". The capture
        // stops at '='. A matching spec decides between "takes no value" and "needs a value".
        // Otherwise the parser's own text is thrown.
        const QRegularExpressionMatch match = quotedWord.match(parser_.errorText());
        const auto option =
            std::find_if(options.cbegin(), options.cend(), [&](const OptionSpec &o) {
                return match.hasMatch() && o.names.contains(match.captured(2));
            });
        if (option == options.cend())
            throw UsageError(parser_.errorText().toStdString());
        const std::string name = bytes(match.captured(1) + match.captured(2)).toStdString();
        if (option->valueName.isEmpty())
            throw UsageError(name + " takes no value");
        throw UsageError(name + " needs a value: " + name + ' ' +
                         bytes(option->valueName).toStdString());
    }
    // Restored once here, so positional() returns bytes without further lookups.
    for (const QString &positional : parser_.positionalArguments())
        positional_.append(restore(positional));
}

// The last value given, with a NUL mark turned back into its set-aside word.
QByteArray CommandArguments::value(const QString &name) const
{
    return restore(parser_.value(name));
}

// The rest of a NUL mark is an index into setAside_. QList::value gives an empty array for an
// index outside the list.
QByteArray CommandArguments::restore(const QString &word) const
{
    if (word.startsWith(QChar(0)))
        return setAside_.value(word.sliced(1).toInt());
    return bytes(word);
}

// Only UsageError is caught. Its message gets the help hint for the command that runCommandLine
// recorded, or the main help's hint when no command was recorded.
int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const char *command = nullptr;
    try {
        return runCommandLine(arguments, in, out, err, command);
    } catch (const UsageError &error) {
        std::fprintf(err, "kavro-host: %s (%s)\n", error.what(), helpOf(command).constData());
        return ExitUsage;
    }
}

} // namespace hostcli
