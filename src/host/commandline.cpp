#include "commandline.h"

#include "dtccommand.h"
#include "exitstatus.h"
#include "messagetext.h"
#include "obdcommand.h"
#include "replaycommand.h"
#include "sendcommand.h"
#include "simulatecommand.h"
#include "streamcommand.h"
#include "subscribecommand.h"

namespace hostcli {

namespace {

const char *const Description = "Feeds the Kavro Gauges display programs with host packets.\n";

QByteArray helpOf(const char *command)
{
    return QByteArray("see 'kavro-host ") + (command ? QByteArray(command) + ' ' : "") + "--help'";
}

QByteArray versionText()
{
    return "kavro-host " KAVRO_VERSION "\n";
}

const QList<Command> &commands()
{
    static const QList<Command> all{sendCommand(),   postCommand(),   statusCommand(),
                                    simulateCommand(), replayCommand(), streamCommand(),
                                    obdCommand(),    dtcCommand(),    subscribeCommand()};
    return all;
}

const Command *findCommand(const QByteArray &name)
{
    for (const Command &command : commands()) {
        if (name == command.definition.name)
            return &command;
    }
    return nullptr;
}

QByteArray commandNames()
{
    QByteArrayList names;
    for (const Command &command : commands())
        names.append(command.definition.name);
    return names.first(names.size() - 1).join(", ") + " or " + names.last();
}

QByteArray mainHelp()
{
    QByteArray text = usageLines("kavro-host COMMAND [OPTIONS] ...\n"
                                 "kavro-host help COMMAND") +
                      '\n' + Description + "\ncommands:\n";
    for (const Command &command : commands())
        text += "  " + QByteArray(command.definition.name).leftJustified(10) +
                command.definition.summary + '\n';
    return text + "\noptions:\n" + standardOptionLines() +
           "\n'kavro-host COMMAND --help' or 'kavro-host help COMMAND' describes each command.\n";
}

const Command &commandNamed(const QByteArray &name)
{
    if (const Command *command = findCommand(name))
        return *command;
    throw UsageError(hosttext::quoted(name).toStdString() + " is not a command: use " +
                     commandNames().toStdString());
}

// Sets command as soon as it is known, for the hint of a usage error.
int runCommandLine(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err,
                   const char *&command)
{
    // Before the command only --help and --version.
    static const CommandDefinition program{nullptr, nullptr, nullptr, nullptr, {}, nullptr};
    const CommandArguments words(program, arguments, true);
    if (words.helpRequested()) {
        std::fputs(mainHelp().constData(), out);
        return ExitAnswered;
    }
    if (words.versionRequested()) {
        std::fputs(versionText().constData(), out);
        return ExitAnswered;
    }
    const QByteArrayList &positional = words.positional();
    if (positional.isEmpty())
        throw UsageError("no command given: use " + commandNames().toStdString());
    // Everything from the command on is the command's.
    const QByteArrayList rest = arguments.last(positional.size() - 1);
    if (positional.first() == "help") {
        static const QByteArrayList aboutHelp{"help", "-h", "--help"};
        if (rest.isEmpty() || (rest.size() == 1 && aboutHelp.contains(rest.first()))) {
            std::fputs(mainHelp().constData(), out);
            return ExitAnswered;
        }
        if (rest.size() > 1)
            throw UsageError("help takes one COMMAND, not " + std::to_string(rest.size()));
        std::fputs(helpText(commandNamed(rest.first()).definition).constData(), out);
        return ExitAnswered;
    }
    const Command &chosen = commandNamed(positional.first());
    command = chosen.definition.name;
    const CommandArguments commandWords(chosen.definition, rest);
    if (commandWords.helpRequested()) {
        std::fputs(helpText(chosen.definition).constData(), out);
        return ExitAnswered;
    }
    if (commandWords.versionRequested()) {
        std::fputs(versionText().constData(), out);
        return ExitAnswered;
    }
    return chosen.run(commandWords, in, out, err);
}

} // namespace

int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const char *command = nullptr;
    try {
        return runCommandLine(arguments, in, out, err, command);
    } catch (const UsageError &error) {
        std::fprintf(err, "kavro-host: %s (%s)\n", error.what(), helpOf(command).constData());
        return ExitUsage;
    }
}

} // namespace hostcli
