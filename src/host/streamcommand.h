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

// The programs of a --to option: pidgrid, visual or both separated by a comma. Throws
// UsageError.
QList<hostlink::Program> parseTargets(const QByteArray &text);

// The value of a decimal option from low to high; option is its name without the dashes, for the
// UsageError thrown otherwise.
double parseDecimal(const QByteArray &text, const char *option, double low, double high);

// "pidgrid,visual"
QByteArray namesOf(const QList<hostlink::Program> &programs);

QByteArray oneDecimal(double value);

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
    std::optional<PublishOptions> publish;
};

// Reads --publish and its options into the stream; without --to, a published stream feeds no
// program here. Throws UsageError.
void addPublishing(Streaming &streaming, const CommandArguments &arguments);

// Connects to the programs, runs the stream into them with the status line on a terminal, and
// prints the summary. Returns the exit status.
int streamToPrograms(const Streaming &streaming, std::FILE *out, std::FILE *err);

} // namespace hostcli
