/*
 * Runs the replay command: parses its options, opens the log so that it can be read twice, checks
 * the whole log with a progress bar on the status line, then rewinds it and streams it to the
 * display programs through the callbacks of a Streaming. Standard input is first copied into a
 * temporary file, because a pipe cannot be rewound. A fault in the log is told as FILE:LINE:COLUMN
 * and a failing device as a read error, both with the usage exit status. The same two handlers
 * also wrap the streaming, since the second reading can meet faults as well.
 */
#include "replaycommand.h"

#include "conversions.h"
#include "exitstatus.h"
#include "replaylog.h"
#include "statusline.h"
#include "streaming.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <memory>

namespace hostcli {

namespace {

// The one definition behind both replayCommand() and parseReplayOptions(), so the command and its
// parser accept the same options.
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
    {
        options::targets(),
        {{"s", "speed"}, "FACTOR", "play FACTOR times as fast, 0.01 to 1000 (default 1)"},
    },
    "exit status: 0 done, 2 usage error or malformed FILE, 3 none of the programs running at the\n"
    "start, 4 a program went away or stopped answering during the run\n",
};

// The name of a FILE argument in messages.
QByteArray fileName(const QString &path)
{
    return path == "-" ? QByteArray("standard input") : QFile::encodeName(path);
}

// speed keeps its default of 1 unless --speed is given. Exactly one positional word is accepted:
// none, or two or more, is a usage error, and two words give "not 2".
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

// The log opened to be read twice, checked whole and then sent: standard input is kept in a
// temporary file first. Nothing, with the reason told, when it cannot be.
std::unique_ptr<QFile> openLog(const QString &path, std::FILE *in, std::FILE *err)
{
    if (path == "-") {
        // kept becomes false at the first failed or short write, and that ends the copy loop; a
        // failing read of in ends it too, because fread then returns 0.
        auto copy = std::make_unique<QTemporaryFile>();
        bool kept = copy->open();
        char buffer[65536];
        std::size_t n;
        while (kept && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            kept = copy->write(buffer, qint64(n)) == qint64(n);
        // ferror(in) decides which error text is shown: errno for a failed read of the input, or
        // the temporary file's own error; seek(0) puts the copy back at its start for the check.
        if (!kept || std::ferror(in) || !copy->seek(0)) {
            std::fprintf(err, "kavro-host: cannot keep standard input to check it: %s\n",
                         std::ferror(in) ? std::strerror(errno) : qPrintable(copy->errorString()));
            return nullptr;
        }
        return copy;
    }
    // A directory is refused with its own message before any attempt to open it.
    if (QFileInfo(path).isDir()) {
        std::fprintf(err, "kavro-host: cannot read %s: it is a directory, not a log file\n",
                     qPrintable(path));
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file->errorString()));
        return nullptr;
    }
    // A sequential device, such as a named pipe, cannot seek back after the check, so it is
    // refused, and the message points to "-" as the way to read it.
    if (file->isSequential()) {
        std::fprintf(err,
                     "kavro-host: cannot replay %s: it can be read only once, and a log is read "
                     "twice (checked whole, then sent); give it as - to read it from standard "
                     "input\n",
                     qPrintable(path));
        return nullptr;
    }
    return file;
}

int replay(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const ReplayOptions options = replayOptions(arguments);
    const std::unique_ptr<QFile> opened = openLog(options.file, in, err);
    // A log that cannot be opened ends the command with the usage exit status, 2.
    if (!opened)
        return ExitUsage;
    QFile &file = *opened;
    const QByteArray name = fileName(options.file);
    // In the FILE:LINE:COLUMN form standard input is written "<stdin>"; the other messages use the
    // "standard input" that fileName gives.
    const auto logError = [&](const LogError &error) {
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
            // A size of 0 (an empty file, or one whose size is unknown) counts as fully read. For
            // example, 512 KiB read of a 2 MiB log gives 0.25, shown as 25%.
            const double share = size > 0 ? double(bytesRead) / double(size) : 1;
            status.show("replay: checking " + name + ' ' + progressBar(share, 1, 24) + ' ' +
                        QByteArray::number(int(share * 100)) + '%');
        });
    } catch (const LogError &error) {
        return logError(error);
    } catch (const LogReadError &error) {
        return readError(error);
    }
    // Rewinds for the second reading; without this the streaming reader would start at the end of
    // the log.
    if (!file.seek(0)) {
        std::fprintf(err, "kavro-host: cannot read %s again: %s\n", name.constData(),
                     qPrintable(file.errorString()));
        return ExitUsage;
    }

    const char separator = hosttext::localeDecimalSeparator();
    const QByteArray total = oneDecimal(log.duration());
    Streaming streaming;
    streaming.targets = options.targets;
    // Each call builds a new LogReader over the rewound file, which reads and checks the header
    // again. The lambdas capture file, log and options by reference, so they are valid only while
    // replay() runs, which streamToPrograms() does within it.
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        LogReader reader(file);
        return streamLog(reader, options.speed, separator, clock, feed, progress);
    };
    // Shows the elapsed log time against the checked duration, for example "replay [bar] 12.5/60.0
    // s".
    streaming.statusText = [&](const StreamProgress &done, double) {
        return "replay " + progressBar(done.elapsed, log.duration(), 24) + ' ' +
               oneDecimal(done.elapsed) + '/' + total + " s";
    };
    // The closing summary: how many packets, the log time covered against its total, the
    // wall-clock seconds taken, and whether the run was stopped.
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

} // namespace

const Command &replayCommand()
{
    // Built on the first call and shared after that.
    static const Command command{ReplayDefinition, replay};
    return command;
}

ReplayOptions parseReplayOptions(const QByteArrayList &arguments)
{
    // Runs the same option parsing as the command itself, without opening or streaming anything.
    return replayOptions(CommandArguments(ReplayDefinition, arguments));
}

} // namespace hostcli
