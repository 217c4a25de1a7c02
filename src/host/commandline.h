#pragma once

#include "endpoint.h"
#include "stream.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include <cstdio>

namespace hostcli {

// Exit statuses of kavro-host.
enum ExitCode {
    ExitAnswered = 0,
    ExitNotCleared = 1,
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

// An option as a command's help shows it and its parser reads it.
struct OptionSpec
{
    QStringList names;       // a one-letter name first, when it has one
    QString valueName;       // empty for an option without a value
    const char *description; // may run over several lines
};

// What a command offers; its help text is made from it, and its words are read against it.
struct CommandDefinition
{
    const char *name;        // none for the words before the command
    const char *summary;     // its line in the list of commands
    const char *usage;       // the synopsis, one line per form, without "usage: "
    const char *description; // the paragraphs between the synopsis and the options
    QList<OptionSpec> options;
    const char *footer; // after the options: the exit statuses
};

// "usage: ...", the description, the options (with --help and --version) and the footer.
QByteArray helpText(const CommandDefinition &command);

// A command's words read against its options the way command lines are read on Linux:
// "--name value", "--name=value", "-n value", "-nvalue", flags bundled as "-ab", "--" before
// arguments that begin with '-', "-" as an argument (standard input or output). Words that look
// like negative numbers are arguments too. Throws UsageError.
class CommandArguments
{
public:
    // With optionsEndAtFirstArgument, the words from the first argument on are all arguments.
    CommandArguments(const CommandDefinition &command, const QByteArrayList &arguments,
                     bool optionsEndAtFirstArgument = false);

    bool isSet(const QString &name) const { return parser_.isSet(name); }
    // The value given last.
    QByteArray value(const QString &name) const;
    const QByteArrayList &positional() const { return positional_; }
    bool helpRequested() const { return parser_.isSet("help"); }
    bool versionRequested() const { return parser_.isSet("version"); }

private:
    QByteArray restore(const QString &word) const;

    QCommandLineParser parser_;
    QByteArrayList setAside_;
    QByteArrayList positional_;
};

struct SimulateOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    DriveSettings drive;
    bool seedGiven = false;
    QString csvPath; // "-": standard output
    QString recordPath;
};

struct ReplayOptions
{
    QList<hostlink::Program> targets{hostlink::Program::PidGrid, hostlink::Program::Visual};
    double speed = 1;
    QString file; // "-": standard input
};

// The options of "simulate" and "replay"; throw UsageError.
SimulateOptions parseSimulateOptions(const QByteArrayList &arguments);
ReplayOptions parseReplayOptions(const QByteArrayList &arguments);

// "init", "data", "parameter", "save" or a number from 0 to 4294967295.
quint32 parsePacketType(const QByteArray &text);
// "hide-all", "checking-off", "checking-on" or a number from 0 to 4294967295.
quint32 parseMessage(const QByteArray &text);

} // namespace hostcli
