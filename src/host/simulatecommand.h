#pragma once

#include "arguments.h"
#include "stream.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

namespace hostcli {

struct SimulateOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    DriveSettings drive;
    bool seedGiven = false;
    QString csvPath; // "-": standard output
    QString recordPath;
};

// "kavro-host simulate": a simulated drive streamed to the programs, or written as a log.
const Command &simulateCommand();

// The options of "simulate"; throws UsageError.
SimulateOptions parseSimulateOptions(const QByteArrayList &arguments);

} // namespace hostcli
