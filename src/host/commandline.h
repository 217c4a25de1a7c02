#pragma once

#include "endpoint.h"
#include "stream.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <stdexcept>

#include <cstdio>

namespace hostcli {

// Exit statuses of kavro-host.
enum ExitCode {
    ExitAnswered = 0,
    ExitUsage = 2,
    ExitNotRunning = 3,
    ExitNoAnswer = 4,
    ExitAdapter = 5,
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs one kavro-host command line (without the program name), given as the raw argument bytes;
// writes results to out and diagnostics to err. Returns the exit status.
int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err);

struct SimulateOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    DriveSettings drive;
    bool seedGiven = false;
    QString csvPath;
    QString recordPath;
    bool help = false;
};

struct ReplayOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    double speed = 1;
    QString file;
    bool help = false;
};

// The options of "simulate" and "replay"; throw UsageError.
SimulateOptions parseSimulateOptions(const QByteArrayList &arguments);
ReplayOptions parseReplayOptions(const QByteArrayList &arguments);

// "init", "data", "parameter", "save" or a number from 0 to 4294967295.
quint32 parsePacketType(const QByteArray &text);
// "hide-all", "checking-off", "checking-on" or a number from 0 to 4294967295.
quint32 parseMessage(const QByteArray &text);

} // namespace hostcli
