#pragma once

#include "endpoint.h"
#include "pacing.h"
#include "publishing.h"
#include "statusline.h"
#include "stream.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <functional>
#include <optional>

namespace hostcli {

// "pidgrid,visual"
QByteArray namesOf(const QList<hostlink::Program> &programs);

QByteArray oneDecimal(double value);

// "1 packet", "2 packets".
QByteArray counted(qint64 count, const char *noun);

// The exit statuses of the commands that stream, for their help.
extern const char *const StreamStatuses;

// A stream for streamToPrograms: statusText and headline describe it from its progress and the
// seconds since it began.
struct Streaming
{
    QList<hostlink::Program> targets;
    std::function<StreamProgress(Clock &, PacketFeed &, const ProgressHandler &)> run;
    std::function<QByteArray(const StreamProgress &, double)> statusText;
    std::function<QByteArray(const StreamProgress &, double)> headline;
    // Called with the status line before the stream runs, for messages of the stream's own.
    std::function<void(StatusLine &)> started;
    // Called once the programs are connected (or, with runWithoutPrograms, found missing),
    // before run: readies the stream's source, telling the programs through the feed. An exit
    // status ends the command there, without a summary.
    std::function<std::optional<int>(PacketFeed &)> prepare;
    // None of the programs running at the start is no failure: they are fed once they come.
    bool runWithoutPrograms = false;
    std::optional<PublishOptions> publish;
};

// Reads --publish and its options into the stream; without --to, a published stream feeds no
// program here. Throws UsageError.
void addPublishing(Streaming &streaming, const CommandArguments &arguments);

// Connects to the programs, runs the stream into them with the status line on a terminal, and
// prints the summary. Returns the exit status.
int streamToPrograms(const Streaming &streaming, std::FILE *out, std::FILE *err);

} // namespace hostcli
