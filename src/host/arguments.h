#pragma once

#include "endpoint.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include <cstdio>

namespace hostcli {

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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
// The synopsis' lines: "usage: " before the first form, its indent before the others.
QByteArray usageLines(const char *usage);
// The lines of --help and --version, as every command has them.
QByteArray standardOptionLines();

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

// A command: its definition, and what runs it with its words read. The runner writes results
// to out and diagnostics to err, and returns the exit status; it throws UsageError.
struct Command
{
    using Runner = int (*)(const CommandArguments &, std::FILE *in, std::FILE *out, std::FILE *err);
    const CommandDefinition &definition;
    Runner run;
};

// The options several commands share, defined once with their parsers below.
namespace options {
const OptionSpec &program();  // --to, one program
const OptionSpec &targets();  // --to, one program or both
const OptionSpec &timeout();  // --timeout MS
const OptionSpec &duration(); // --duration SECONDS
const OptionSpec &record();   // --record FILE
} // namespace options

// The programs of a --to option: pidgrid, visual or both separated by a comma. Throws
// UsageError.
QList<hostlink::Program> parseTargets(const QByteArray &text);
// --to of a command that streams: both programs without it.
QList<hostlink::Program> targetsOption(const CommandArguments &arguments);
// --to of a command that talks to one program: the grid program without it.
hostlink::Program programOption(const CommandArguments &arguments);
// --timeout in milliseconds; -1 (wait as long as it takes) without it.
int timeoutOption(const CommandArguments &arguments);
// --duration in seconds; nothing without it.
std::optional<double> durationOption(const CommandArguments &arguments);
// --record's FILE; empty without it.
QString recordOption(const CommandArguments &arguments);

// The value of a decimal option from low to high; option is its name without the dashes, for the
// UsageError thrown otherwise.
double parseDecimal(const QByteArray &text, const char *option, double low, double high);

// Throws UsageError when the command was given arguments besides its options.
void noArguments(const CommandArguments &arguments, const char *command);

// The message of a usage error about a value: "--units takes us or metric, not 'imperial'".
std::string refused(const char *option, const char *takes, const QByteArray &value);

} // namespace hostcli
