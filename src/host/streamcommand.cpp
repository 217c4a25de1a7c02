/*
 * Implements the "stream" command, which sends each line read from standard input to the display
 * programs as the line arrives. The run lambda reads the input with a LineStream and reports each
 * malformed line through the status line that the started callback stored earlier. The live line
 * count comes from a pointer that is valid only while the lambda runs. The totals are copied out
 * afterwards so the headline can still use them.
 */
#include "streamcommand.h"

#include "conversions.h"
#include "linestream.h"
#include "statusline.h"
#include "streaming.h"

namespace hostcli {

namespace {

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
    {options::targets()},
    "exit status: 0 done, 2 usage error, 3 none of the programs running at the start, 4 a\n"
    "program went away or stopped answering during the run\n",
};

int stream(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    noArguments(arguments, "stream");
    const char separator = hosttext::localeDecimalSeparator();
    // Points at the running LineStream only inside run, so statusText reads live counts then and
    // shows 0 lines otherwise.
    const LineStream *lines = nullptr;
    StatusLine *status = nullptr;
    Streaming streaming;
    streaming.targets = targetsOption(arguments);
    // streamToPrograms calls started before run, so status is set by the time the fault callback
    // below uses it.
    streaming.started = [&](StatusLine &line) { status = &line; };
    qint64 read = 0;
    qint64 skipped = 0;
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        // Reads the input descriptor directly, using the clock, so the read can be ended by a stop
        // request.
        DescriptorLines source(fileno(in), clock);
        LineStream stream(separator, feed);
        lines = &stream;
        const StreamProgress done = stream.run(
            source,
            [&](const LogError &fault) {
                // The line is dropped and the stream goes on; the note appears above the status
                // line, or as a plain line off a terminal.
                status->note("line " + QByteArray::number(fault.line()) + ", column " +
                             QByteArray::number(fault.column()) + ": " + fault.what() +
                             "; line skipped");
            },
            progress);
        // Copied out before stream goes out of scope, for the headline printed after run returns.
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
        // Example: "stream: 12 packets from 14 lines in 3.2 s, 2 lines skipped".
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

} // namespace

const Command &streamCommand()
{
    static const Command command{StreamDefinition, stream};
    return command;
}

} // namespace hostcli
