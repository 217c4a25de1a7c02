#pragma once

#include "arguments.h"
#include "obddrive.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

namespace hostcli {

struct ObdOptions
{
    ObdSettings settings;
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    QString recordPath;
};

// "kavro-host obd": a car read through an ELM327 adapter, its data streamed to the programs.
const Command &obdCommand();

// The options of "obd"; throws UsageError.
ObdOptions parseObdOptions(const QByteArrayList &arguments);

} // namespace hostcli
