/*
 * Reads a command's argument bytes against its list of OptionSpec and builds the help text from
 * the same list, so what --help shows and what the parser accepts come from one definition.
 * CommandArguments feeds the words to a QCommandLineParser as Latin-1. Words that look like
 * negative numbers are set aside behind a NUL mark, and value() and positional() turn them back
 * into bytes. A parse failure becomes a UsageError that names the option. The free functions read
 * the shared options (--to, --timeout, --duration, --record) into typed values, give defaults when
 * an option is absent, and throw UsageError on a bad value.
 */
#include "arguments.h"

#include "conversions.h"
#include "messagetext.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace hostcli {

namespace {

// The bytes as hosttext::quoted renders them, as a std::string so they can be joined into
// UsageError messages.
std::string quoted(const QByteArray &text)
{
    return hosttext::quoted(text).toStdString();
}

// The argument bytes as the parser takes them: Latin-1 keeps every byte as it is.
QString word(const QByteArray &argument)
{
    return QString::fromLatin1(argument);
}

// Reverses word(): each character word() makes is below U+0100, so toLatin1 gives back the
// original bytes unchanged.
QByteArray bytes(const QString &word)
{
    return word.toLatin1();
}

// The option as the user would type it, for messages: a one-letter name gets one dash ("-x"), a
// longer one gets two ("--rate").
QByteArray dashed(const QString &name)
{
    return (name.size() == 1 ? "-" : "--") + bytes(name);
}

// Appended after every command's own options, both in the parser and in the help, so these two are
// always listed last. Built once, on the first call.
const QList<OptionSpec> &standardOptions()
{
    static const QList<OptionSpec> options{
        {{"h", "help"}, {}, "show this help"},
        {{"V", "version"}, {}, "show the version of kavro-host"},
    };
    return options;
}

// Each head holds the one-letter form, when the first name has one letter, then the long form and
// its value name. All descriptions start two columns past the widest head. Example: "  -h, --help"
// is 12 wide and "      --timeout MS" is 18, so every description starts at column 20, and each
// later line of a description is indented by 20 spaces.
QByteArray optionLines(const QList<OptionSpec> &options)
{
    QByteArrayList heads;
    qsizetype width = 0;
    for (const OptionSpec &option : options) {
        // Six spaces stand in for "  -x, ", so long names line up whether or not a short name
        // exists. names.last() is the long name, or the only name.
        QByteArray head = option.names.first().size() == 1
                              ? "  -" + bytes(option.names.first()) + ", "
                              : QByteArray("      ");
        head += "--" + bytes(option.names.last());
        if (!option.valueName.isEmpty())
            head += ' ' + bytes(option.valueName);
        width = std::max(width, head.size());
        heads.append(head);
    }
    QByteArray text;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QByteArrayList lines = QByteArray(options[i].description).split('\n');
        text += heads[i].leftJustified(width + 2) + lines.first() + '\n';
        for (const QByteArray &line : lines.mid(1))
            text += QByteArray(width + 2, ' ') + line + '\n';
    }
    return text;
}

} // namespace

namespace options {

// Built on the first call and returned as the same object afterwards, like the other specs in this
// namespace. The help reads its description, and the parser reads its names.
const OptionSpec &program()
{
    static const OptionSpec option{{"t", "to"}, "PROGRAM", "pidgrid (default) or visual"};
    return option;
}

const OptionSpec &targets()
{
    static const OptionSpec option{
        {"t", "to"}, "TARGETS", "pidgrid, visual or pidgrid,visual (default: both)"};
    return option;
}

const OptionSpec &timeout()
{
    static const OptionSpec option{
        {"timeout"}, "MS", "give up after MS milliseconds; without it, wait as long as it takes"};
    return option;
}

const OptionSpec &duration()
{
    static const OptionSpec option{
        {"d", "duration"}, "SECONDS", "stop after this long (default: until Ctrl-C)"};
    return option;
}

const OptionSpec &record()
{
    static const OptionSpec option{{"record"},
                                   "FILE",
                                   "also write the drive to FILE as a log for 'kavro-host "
                                   "replay', each\nline as it is sent"};
    return option;
}

} // namespace options

// Example: "a\nb" gives "usage: a" and then "       b". The seven spaces match the width of
// "usage: ", so the forms line up under each other.
QByteArray usageLines(const char *usage)
{
    QByteArray text;
    const QByteArrayList forms = QByteArray(usage).split('\n');
    for (qsizetype i = 0; i < forms.size(); ++i)
        text += (i == 0 ? "usage: " : "       ") + forms[i] + '\n';
    return text;
}

QByteArray standardOptionLines()
{
    return optionLines(standardOptions());
}

// Names are split at commas and trimmed, so "pidgrid, visual" reads too. A repeated name is kept
// once, in the order it first appears: "visual,pidgrid,visual" gives visual, then pidgrid. An
// empty text is refused before splitting.
QList<hostlink::Program> parseTargets(const QByteArray &text)
{
    if (text.isEmpty())
        throw UsageError("--to needs a program: pidgrid, visual or pidgrid,visual");
    QList<hostlink::Program> programs;
    for (const QByteArray &name : text.split(',')) {
        const auto program = hostlink::programFromName(QString::fromLatin1(name.trimmed()));
        if (!program)
            throw UsageError("--to takes pidgrid, visual or pidgrid,visual, not " + quoted(name));
        if (!programs.contains(*program))
            programs.append(*program);
    }
    return programs;
}

double parseDecimal(const QByteArray &text, const char *option, double low, double high)
{
    const std::string name = std::string("--") + option;
    double value = 0;
    try {
        value = hosttext::StrToFloat(text, '.');
    } catch (const hosttext::ConversionError &) {
        throw UsageError(name + " takes a number written with a decimal point, like 12.5, not " +
                         quoted(text));
    }
    // The range test is negated so that a NaN, which fails every comparison, is refused as out of
    // range as well. Example with 0.001 to 1e9: "0" is refused and "0.001" passes.
    if (!(value >= low && value <= high))
        throw UsageError(name + " takes a number from " +
                         hosttext::FloatToStr(low, '.').toStdString() + " to " +
                         hosttext::FloatToStr(high, '.').toStdString() + ", not " + quoted(text));
    return value;
}

// Without --to, both programs, grid program first. With it, what parseTargets reads from the last
// --to given, since value() returns the last one.
QList<hostlink::Program> targetsOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("to"))
        return {hostlink::Program::PidGrid, hostlink::Program::Visual};
    return parseTargets(arguments.value("to"));
}

// No command reads arguments besides its options.
void noArguments(const CommandArguments &arguments, const char *command)
{
    // Only the first surplus word is named in the message, however many were given.
    if (!arguments.positional().isEmpty())
        throw UsageError(std::string(command) + " takes options only, not " +
                         quoted(arguments.positional().first()));
}

// Defaults to the grid program. The whole value is passed to programFromName as one name, without
// splitting or trimming.
hostlink::Program programOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("to"))
        return hostlink::Program::PidGrid;
    const QByteArray value = arguments.value("to");
    if (value.isEmpty())
        throw UsageError("--to needs a program: pidgrid or visual");
    const auto program = hostlink::programFromName(QString::fromLatin1(value));
    if (!program)
        throw UsageError("--to takes pidgrid or visual, not " + quoted(value));
    return *program;
}

// toInt fails on text outside int's range. Negative values are refused, which keeps -1 as the mark
// for "no --timeout"; "0" is accepted. A value "-1" is set aside as a negative number, restored by
// value(), and then refused here.
int timeoutOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("timeout"))
        return -1;
    const QByteArray value = arguments.value("timeout");
    bool ok = false;
    const int timeoutMs = value.toInt(&ok);
    if (!ok || timeoutMs < 0)
        throw UsageError("--timeout takes a number of milliseconds, not " + quoted(value));
    return timeoutMs;
}

// From one millisecond to a billion seconds. A value outside that range, or one not written with
// '.', throws through parseDecimal.
std::optional<double> durationOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("duration"))
        return std::nullopt;
    return parseDecimal(arguments.value("duration"), "duration", 0.001, 1e9);
}

// The FILE's bytes are decoded as a local file name. An empty FILE, as from "--record=", is
// refused, because an empty result stands for no --record.
QString recordOption(const CommandArguments &arguments)
{
    if (!arguments.isSet("record"))
        return {};
    const QString path = QFile::decodeName(arguments.value("record"));
    if (path.isEmpty())
        throw UsageError("--record needs a FILE");
    return path;
}

std::string refused(const char *option, const char *takes, const QByteArray &value)
{
    return std::string(option) + " takes " + takes + ", not " + quoted(value);
}

// Layout: the synopsis, a blank line, the description, "options:", the options with --help and
// --version last, a blank line, then the footer.
QByteArray helpText(const CommandDefinition &command)
{
    return usageLines(command.usage) + '\n' + command.description + "\noptions:\n" +
           optionLines(command.options + standardOptions()) + '\n' + command.footer;
}

// With optionsEndAtFirstArgument, every word after the first positional one is itself positional.
// This lets the words before a command be read without touching the command's own options.
CommandArguments::CommandArguments(const CommandDefinition &command,
                                   const QByteArrayList &arguments, bool optionsEndAtFirstArgument)
{
    if (optionsEndAtFirstArgument)
        parser_.setOptionsAfterPositionalArgumentsMode(
            QCommandLineParser::ParseAsPositionalArguments);
    // The standard options are registered for every definition, so -h and -V parse for every
    // command and before the command too.
    const QList<OptionSpec> options = command.options + standardOptions();
    for (const OptionSpec &option : options) {
        QCommandLineOption parserOption(option.names);
        parserOption.setValueName(option.valueName);
        parser_.addOption(parserOption);
    }

    // The parser skips the first word, the program's name. A word such as "-5" would be read as
    // an option, so it stands in as a mark that no command line can hold: a NUL and its index.
    static const QRegularExpression negativeNumber("^-[0-9.]");
    QStringList words{"kavro-host"};
    for (const QByteArray &argument : arguments) {
        // Example: {"--rate", "-5"} becomes {"kavro-host", "--rate", NUL + "0"}, with setAside_
        // holding {"-5"}, and value("rate") later restores "-5". The pattern also catches "-.5".
        if (negativeNumber.match(word(argument)).hasMatch()) {
            words.append(QChar(0) + QString::number(setAside_.size()));
            setAside_.append(argument);
        } else {
            words.append(word(argument));
        }
    }

    if (!parser_.parse(words)) {
        if (const QStringList unknown = parser_.unknownOptionNames(); !unknown.isEmpty()) {
            const std::string option = dashed(unknown.first()).toStdString();
            if (!command.name)
                throw UsageError("kavro-host has no option " + option + " before its COMMAND");
            throw UsageError(std::string(command.name) + " has no option " + option);
        }
        // The parser's other faults name the word they are about between single quotes.
        static const QRegularExpression quotedWord("'(-+)([^'=]*)");
        // Example: an error text that quotes '--timeout' captures "--" and "timeout". The capture
        // stops at '=', so '--help=x' gives "help". A matching spec decides between "takes no
        // value" and "needs a value". With no matching spec, or no quoted word, the parser's own
        // text is thrown.
        const QRegularExpressionMatch match = quotedWord.match(parser_.errorText());
        const auto option =
            std::find_if(options.cbegin(), options.cend(), [&](const OptionSpec &o) {
                return match.hasMatch() && o.names.contains(match.captured(2));
            });
        if (option == options.cend())
            throw UsageError(parser_.errorText().toStdString());
        const std::string name = bytes(match.captured(1) + match.captured(2)).toStdString();
        if (option->valueName.isEmpty())
            throw UsageError(name + " takes no value");
        throw UsageError(name + " needs a value: " + name + ' ' +
                         bytes(option->valueName).toStdString());
    }
    // Positional words are restored to their bytes once, here, so positional() can return the
    // stored list directly.
    for (const QString &positional : parser_.positionalArguments())
        positional_.append(restore(positional));
}

QByteArray CommandArguments::value(const QString &name) const
{
    return restore(parser_.value(name));
}

// A word that starts with NUL is a mark made by the constructor, and the rest of it is an index
// into setAside_. QList::value gives an empty array for an index outside the list.
QByteArray CommandArguments::restore(const QString &word) const
{
    if (word.startsWith(QChar(0)))
        return setAside_.value(word.sliced(1).toInt());
    return bytes(word);
}

} // namespace hostcli
