#pragma once

#include "commandline.h"
#include "endpoint.h"
#include "obddrive.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <cstdio>

namespace hostcli {

struct ObdOptions
{
    ObdSettings settings;
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    QString recordPath;
};

const CommandDefinition &obdDefinition();

// The options every command that talks to an adapter has: "port", "baud", "protocol", "units".
OptionSpec adapterOption(const QString &name);
// Reads them; throws UsageError, naming the command when --port is missing.
void readAdapterOptions(const CommandArguments &arguments, const char *command,
                        obd::ConnectionSettings &settings, ObdPresentation &presentation);
// Opens the adapter's port at a serial speed; waits let the stop signals in.
obd::LinkOpener adapterOpener(const QByteArray &port, const StopSignals &stop);

// The options of "obd"; throws UsageError.
ObdOptions parseObdOptions(const QByteArrayList &arguments);

// "kavro-host obd ...": reads a car through an ELM327 adapter and feeds the programs.
int obdCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err);

} // namespace hostcli
