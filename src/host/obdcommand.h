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

// The options every command that talks to an adapter has: "port", "baud", "protocol", "units".
OptionSpec adapterOption(const QString &name);
// Reads them; throws UsageError, naming the command when --port is missing.
void readAdapterOptions(const CommandArguments &arguments, const char *command,
                        obd::ConnectionSettings &settings, ObdPresentation &presentation);
// Opens the adapter's port at a serial speed; waits let the stop signals in.
obd::LinkOpener adapterOpener(const QByteArray &port, const StopSignals &stop);

} // namespace hostcli
