/*
 * Runs the dtc command. It checks the options, loads optional code descriptions, opens the OBD
 * connection, reads the car, and prints the reading as text or as one JSON document. With --clear
 * it warns on stderr and asks on the terminal unless --yes was given; then it clears the codes,
 * reads the car again, and reports both readings. Each outcome maps to an exit status: usage or an
 * unreadable file, an adapter that cannot be opened or is lost, a stop before the car answered,
 * and a clearing that was not confirmed or did not succeed on every ECU.
 */
#include "dtccommand.h"

#include "diagnosisreport.h"
#include "exitstatus.h"
#include "obdcommand.h"

#include <QFile>
#include <QJsonDocument>

#include <unistd.h>

namespace hostcli {

namespace {

struct DtcOptions
{
    obd::ConnectionSettings settings;
    ObdPresentation presentation;
    bool json = false;
    bool clear = false;
    bool yes = false;
    QString descriptionsPath;
};

DtcOptions dtcOptions(const CommandArguments &arguments)
{
    noArguments(arguments, "dtc");
    DtcOptions options;
    readAdapterOptions(arguments, "dtc", options.settings, options.presentation);
    options.json = arguments.isSet("json");
    options.clear = arguments.isSet("clear");
    options.yes = arguments.isSet("yes");
    // This is checked before anything is opened, so misuse fails as a usage error at once.
    if (options.yes && !options.clear)
        throw UsageError("--yes confirms --clear and means nothing without it");
    // decodeName turns the argument's local 8-bit file-name bytes into a QString.
    if (arguments.isSet("descriptions"))
        options.descriptionsPath = QFile::decodeName(arguments.value("descriptions"));
    return options;
}

// The user's descriptions, or nothing with the reason told.
std::optional<CodeDescriptions> loadDescriptions(const QString &path, std::FILE *err)
{
    // No path gives an empty set of descriptions, not a failure.
    if (path.isEmpty())
        return CodeDescriptions();
    QFile file(path);
    // Such a file holds a line per code: a megabyte is far more than any car has codes.
    constexpr qint64 Limit = 1 << 20;
    // The size is checked before reading. If the file opened, the only reason left is its size,
    // which chooses between the two messages.
    if (!file.open(QIODevice::ReadOnly) || file.size() > Limit) {
        std::fprintf(err, "kavro-host: cannot read %s: %s\n", qPrintable(path),
                     file.isOpen() ? "larger than 1 MB" : qPrintable(file.errorString()));
        return std::nullopt;
    }
    QByteArray error;
    // At most Limit bytes are read, even if the file grew after the size check.
    std::optional<CodeDescriptions> descriptions = parseCodeDescriptions(file.read(Limit), error);
    if (!descriptions)
        std::fprintf(err, "kavro-host: %s: %s\n", qPrintable(path), error.constData());
    return descriptions;
}

// The answer typed on the terminal: yes only for "y" or "yes". Ctrl-C and the end of the input
// are a no.
bool confirmed(std::FILE *in, std::FILE *err, Clock &clock)
{
    std::fprintf(err, "Clear them now? [y/N] ");
    std::fflush(err);
    QByteArray answer;
    const int fd = fileno(in);
    // Reads until a newline arrives or 64 bytes are held. One read can add up to 64 more bytes,
    // and only the text before the first newline counts.
    while (!answer.contains('\n') && answer.size() < 64) {
        // A false from waitForInput ends the wait with whatever was typed so far.
        if (!clock.waitForInput(fd))
            break;
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // 0 is the end of the input and a negative value an error; both end the loop with what has
        // been read.
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    // With no newline, indexOf gives -1 and left keeps the whole answer, so "yes" ended by the end
    // of the input still counts. Trimming and lowering mean " Yes " counts too.
    const QByteArray word = answer.left(answer.indexOf('\n')).trimmed().toLower();
    return word == "y" || word == "yes";
}

void write(std::FILE *out, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    // Flushed at once, so the prompt, the warning and the report appear in the order they were
    // written.
    std::fflush(out);
}

const CommandDefinition &definition()
{
    static const CommandDefinition definition{
        "dtc",
        "read (and clear) the trouble codes, readiness and freeze frames of a car",
        "kavro-host dtc --port PORT [--baud N] [--protocol auto|1..9|A..C] [--units us|metric]\n"
        "               [--descriptions FILE] [--json] [--clear [--yes]]",
        "Reads a car through an ELM327-class OBD-II adapter and tells, for each ECU that answers:\n"
        "the check-engine light and the number of stored codes, the stored, pending and\n"
        "permanent trouble codes with what their structure says (system, generic or the maker's\n"
        "own, the system group), the freeze frame, the readiness monitors since the codes were\n"
        "cleared and in this drive cycle, and the VIN, calibration IDs and ECU name. A last line\n"
        "says whether the car is ready for an emissions inspection. Answers that do not read are\n"
        "told for their ECU; no code is ever guessed.\n\n"
        "--clear erases the codes (Mode 04) after the reading, once what will be lost has been\n"
        "said and the clearing confirmed on the terminal; then the car is read again.\n",
        {
            adapterOption("port"),
            adapterOption("baud"),
            adapterOption("protocol"),
            adapterOption("units"),
            {{"descriptions"},
             "FILE",
             "your own descriptions of codes, a line each: the code, blanks, the\n"
             "text (P0301  misfire in cylinder 1); '#' starts a comment line"},
            {{"json"}, "", "write the result as JSON (the schema is in the README)"},
            {{"clear"}, "", "clear the codes after reading them, asking first"},
            {{"y", "yes"}, "", "with --clear: clear without asking (for scripts)"},
        },
        "exit status: 0 done (and cleared where asked), 1 not cleared: not confirmed, or an ECU\n"
        "refused or did not answer, 2 usage error or unreadable FILE, 4 stopped before the car\n"
        "answered, 5 the adapter cannot be used (no such port, no permission, not an ELM327,\n"
        "lost)\n",
    };
    return definition;
}

int dtc(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const DtcOptions options = dtcOptions(arguments);
    // Refused before anything connects: without --yes the question needs a terminal on in.
    if (options.clear && !options.yes && !isatty(fileno(in)))
        throw UsageError("--clear asks before it clears, and there is no terminal to ask on: "
                         "give --yes to clear without asking");
    const std::optional<CodeDescriptions> descriptions =
        loadDescriptions(options.descriptionsPath, err);
    // The descriptions are loaded before the adapter is touched, so a bad file fails fast with
    // exit 2.
    if (!descriptions)
        return ExitUsage;

    StopSignals stop;
    SystemClock clock(stop);
    const QByteArray port = options.settings.port;
    // Adapter events are printed on err as they happen, except Stage events and events without a
    // message.
    obd::Connection connection(
        options.settings, adapterOpener(port, stop), clock, [err](const obd::Event &event) {
            if (event.message.isEmpty() || event.kind == obd::Event::Kind::Stage)
                return;
            std::fprintf(err, "kavro-host: %s\n", event.message.constData());
            std::fflush(err);
        });
    try {
        // A false from open means the run stopped before the car answered. An AdapterError below
        // means the adapter itself could not be used.
        if (!connection.open()) {
            std::fprintf(err, "kavro-host: stopped before the car answered\n");
            return ExitNoAnswer;
        }
    } catch (const obd::AdapterError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitAdapter;
    }

    try {
        const ObdPresentation &presentation = options.presentation;
        // The text report comes before the question, so the user sees the codes that would be
        // lost. JSON waits until the end, so out holds a single document.
        const obd::CarDiagnosis before = obd::readDiagnosis(connection);
        if (!options.json)
            write(out, diagnosisText(before, *descriptions, presentation));
        if (!options.clear) {
            if (options.json)
                write(out, QJsonDocument(
                               diagnosisJson(before, *descriptions, presentation, std::nullopt))
                               .toJson());
            return ExitAnswered;
        }

        // The warning goes to err, which keeps out for the result alone.
        write(err, '\n' + clearingWarning(before));
        if (!options.yes && !confirmed(in, err, clock)) {
            write(err, "Not cleared.\n");
            // An empty clearing list, unlike nullopt, marks a clearing that was asked for but not
            // done.
            if (options.json)
                write(out, QJsonDocument(diagnosisJson(before, *descriptions, presentation,
                                                       QList<obd::Clearing>{}))
                               .toJson());
            return ExitNotCleared;
        }
        const QList<obd::Clearing> results = obd::clearCodes(connection, before);
        const obd::CarDiagnosis after = obd::readDiagnosis(connection);
        if (options.json) {
            QJsonObject root = diagnosisJson(before, *descriptions, presentation, results);
            // The second reading is nested under "after" in the first reading's object.
            root["after"] = diagnosisJson(after, *descriptions, presentation, std::nullopt);
            write(out, QJsonDocument(root).toJson());
        } else {
            write(out, '\n' + clearingText(results) + "\nAfter clearing:\n\n" +
                           diagnosisText(after, *descriptions, presentation));
        }
        // Success needs at least one result and every result cleared; an empty list counts as not
        // cleared.
        const bool all = !results.isEmpty() &&
                         std::all_of(results.begin(), results.end(),
                                     [](const obd::Clearing &result) { return result.cleared; });
        return all ? ExitAnswered : ExitNotCleared;
    } catch (const obd::LinkError &error) {
        std::fprintf(err, "kavro-host: lost the adapter on %s: %s\n", port.constData(),
                     error.what());
        return ExitAdapter;
    }
}

} // namespace

const Command &dtcCommand()
{
    // Built once; it pairs the help and option definition with the function that runs the command.
    static const Command command{definition(), dtc};
    return command;
}

} // namespace hostcli
