#pragma once

#include "arguments.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

namespace hostcli {

struct ReplayOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    double speed = 1;
    QString file; // "-": standard input
};

// "kavro-host replay": a recorded log streamed to the programs at its pace.
const Command &replayCommand();

// The options of "replay"; throws UsageError.
ReplayOptions parseReplayOptions(const QByteArrayList &arguments);

} // namespace hostcli
