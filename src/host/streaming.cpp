/*
 * Connects a Streaming description to the display programs and runs it, then prints a summary.
 * streamToPrograms connects the targets through a Fanout and can put a PublishingFeed in front of
 * it. It runs the optional prepare step, then run, while a throttled progress handler redraws the
 * status line. Afterwards it waits for the last answers and prints the headline and one report per
 * program. The exit status depends on whether any program went away.
 */
#include "streaming.h"

#include "exitstatus.h"
#include "fanout.h"

namespace hostcli {

const char *const StreamStatuses =
    "exit status: 0 done, 2 usage error or unwritable FILE, 3 none of the programs running at\n"
    "the start, 4 a program went away or stopped answering during the run\n";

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
    // Only a count of exactly 1 is singular; 0 gives "0 packets".
    return QByteArray::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

void addPublishing(Streaming &streaming, const CommandArguments &arguments)
{
    streaming.publish = publishOptions(arguments);
    // With --publish but no --to, the default targets are dropped so only the broker gets the
    // stream.
    if (streaming.publish && !arguments.isSet("to"))
        streaming.targets.clear();
}

int streamToPrograms(const Streaming &streaming, std::FILE *out, std::FILE *err)
{
    StopSignals stop;
    SystemClock clock(stop);
    // The status line goes to the error stream, and only when that stream is a terminal.
    StatusLine status(err, StatusLine::isTerminal(err));
    if (streaming.started)
        streaming.started(status);
    Fanout fanout(streaming.targets, clock,
                  [&](const QByteArray &message) { status.note(message); });
    try {
        // An empty target list, when only publishing, skips the check; otherwise at least one
        // program must answer at the start unless runWithoutPrograms is set.
        if (!streaming.targets.isEmpty() && fanout.connectAll() == 0 &&
            !streaming.runWithoutPrograms) {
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
            publishing.emplace(*streaming.publish, fanout, status);
        } catch (const mqtt::SetupError &error) {
            // A broker setup failure is reported as a usage error, exit status 2.
            throw UsageError(error.what());
        }
    }
    // With publishing, packets pass through the PublishingFeed, which is built on the fanout;
    // otherwise they go to the fanout directly.
    PacketFeed &feed = publishing ? static_cast<PacketFeed &>(*publishing) : fanout;
    if (streaming.prepare) {
        if (const std::optional<int> failed = streaming.prepare(feed)) {
            // The programs get the last word, unless one of them is stuck.
            fanout.finish(std::chrono::milliseconds(1000));
            if (publishing)
                publishing->finish();
            status.clear();
            return *failed;
        }
    }

    const Instant start = clock.now();
    const auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(clock.now() - start).count();
    };
    // Set a second back so the first progress call draws at once; after that the line is redrawn
    // at most every 200 ms.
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
        if (publishing)
            text += " and " + streaming.publish->link.url.text();
        status.show(text);
    };

    const StreamProgress done = streaming.run(clock, feed, progress);
    // The last packets are answered in a moment, unless a program is stuck: it is left then, and
    // counted so.
    fanout.finish(std::chrono::milliseconds(done.stopped ? 1000 : 2000));
    const QByteArray published = publishing ? publishing->finish() : QByteArray();
    status.clear();
    std::fprintf(out, "%s\n", streaming.headline(done, secondsSinceStart()).constData());
    for (const TargetReport &report : fanout.reports())
        std::fprintf(out, "%s\n", report.summary().constData());
    if (publishing)
        std::fprintf(out, "%s\n", published.constData());
    std::fflush(out);
    // Any program that went away or stopped answering gives ExitNoAnswer, even if every packet was
    // sent.
    return fanout.anyWentAway() ? ExitNoAnswer : ExitAnswered;
}

} // namespace hostcli
