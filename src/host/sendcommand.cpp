/*
 * Runs the send and post commands. Each turns its positional words into a packet type with a text,
 * or into a message number. deliver then connects a hostlink::Client to the chosen program, runs
 * the request, prints the signed result on its own line, and maps connection failures to exit
 * statuses. parsePacketType and parseMessage accept a name or a decimal number that fits in 32
 * bits.
 */
#include "sendcommand.h"

#include "client.h"
#include "exitstatus.h"
#include "hostpacket.h"
#include "messagetext.h"

#include <algorithm>
#include <optional>

namespace hostcli {

namespace {

// One exit-status text shared by both definitions, because both commands end through deliver.
const char *const AnswerStatuses =
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost "
    "connection\n";

const CommandDefinition SendDefinition{
    "send",
    "send one packet and print the program's result",
    "kavro-host send [--to pidgrid|visual] [--timeout MS] TYPE [TEXT|-]",
    "Sends one packet and prints the program's result (1, 0, -1, ...) alone on a line.\n"
    "TYPE is init, data, parameter, save or a number (0, 1, 3, 4, or any other).\n"
    "Without TEXT, or with -, the packet text is read from standard input, as bytes.\n"
    "A TEXT that begins with '-' goes after '--', which ends the options.\n",
    {options::program(), options::timeout()},
    AnswerStatuses,
};

const CommandDefinition PostDefinition{
    "post",
    "send a private window message to a program and print its result",
    "kavro-host post [--to pidgrid|visual] [--timeout MS] MESSAGE",
    "Sends a private window message and prints the program's result.\n"
    "MESSAGE is hide-all, checking-off, checking-on or a message number.\n",
    {options::program(), options::timeout()},
    AnswerStatuses,
};

std::optional<quint32> readNumber(const QByteArray &text)
{
    bool ok = false;
    // Base 10 only, so "0x10" is refused. Empty text fails the conversion, and values above
    // 4294967295 are refused.
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(value);
}

struct Common
{
    hostlink::Program program = hostlink::Program::PidGrid;
    int timeoutMs = -1;
};

Common commonOptions(const CommandArguments &arguments)
{
    return {programOption(arguments), timeoutOption(arguments)};
}

// At most limit bytes: reading stops there, however much more the input holds.
QByteArray readAtMost(std::FILE *in, qsizetype limit)
{
    QByteArray data;
    char buffer[4096];
    std::size_t n;
    // Each fread asks for no more than the room left, so data never grows past limit. The loop
    // also stops at end of input or on a read error, which it does not tell apart.
    while (data.size() < limit &&
           (n = std::fread(buffer, 1, std::min(sizeof buffer, std::size_t(limit - data.size())),
                           in)) > 0)
        data.append(buffer, qsizetype(n));
    return data;
}

template <typename Request>
int deliver(const Common &common, std::FILE *out, std::FILE *err, Request request)
{
    using hostlink::TransportError;
    try {
        // A new client connects for each call. Exceptions other than the two caught here, such as
        // UsageError, pass on to the caller.
        hostlink::Client client;
        client.connectTo(common.program);
        const qint32 result = request(client);
        std::fprintf(out, "%d\n", result);
        return ExitAnswered;
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNotRunning;
    } catch (const TransportError &error) {
        if (error.kind() == TransportError::Kind::NotRunning) {
            std::fprintf(err, "kavro-host: %s is not running (%s)\n",
                         qPrintable(hostlink::programName(common.program)), error.what());
            return ExitNotRunning;
        }
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNoAnswer;
    }
}

int send(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const Common common = commonOptions(arguments);
    const QByteArrayList &words = arguments.positional();
    if (words.isEmpty())
        throw UsageError("send needs a packet TYPE: init, data, parameter, save or a number");
    if (words.size() > 2)
        throw UsageError("send takes TYPE and one TEXT, not " + std::to_string(words.size() - 1) +
                         " words after TYPE: put a TEXT with blanks between quotes");
    const quint32 type = parsePacketType(words[0]);
    // A TEXT of "-" always means standard input, so the one-byte text "-" can only be sent through
    // standard input; an empty TEXT is sent as is.
    const bool fromInput = words.size() == 1 || words[1] == "-";
    // A TEXT argument is measured before anything is read. Standard input is read up to MaxPayload
    // + 1 bytes, so that one extra byte shows it is too long without reading the rest.
    if (!fromInput && words[1].size() > hostlink::MaxPayload)
        throw UsageError("packet text longer than the 1 MiB limit");
    const QByteArray text = fromInput ? readAtMost(in, hostlink::MaxPayload + 1) : words[1];
    if (text.size() > hostlink::MaxPayload)
        throw UsageError("standard input holds more than the 1 MiB limit of a packet text; "
                         "stopped reading there, nothing sent");
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.sendPacket(type, text, common.timeoutMs);
    });
}

int post(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const Common common = commonOptions(arguments);
    // Exactly one MESSAGE word; post never reads standard input.
    if (arguments.positional().size() != 1)
        throw UsageError("post takes one MESSAGE: hide-all, checking-off, checking-on or a number");
    const quint32 message = parseMessage(arguments.positional().first());
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.postMessage(message, common.timeoutMs);
    });
}

} // namespace

const Command &sendCommand()
{
    // Built on the first call and shared after that.
    static const Command command{SendDefinition, send};
    return command;
}

const Command &postCommand()
{
    // Built on the first call and shared after that.
    static const Command command{PostDefinition, post};
    return command;
}

quint32 parsePacketType(const QByteArray &text)
{
    if (text == "init")
        return hostlink::ptInit;
    if (text == "data")
        return hostlink::ptData;
    if (text == "parameter")
        return hostlink::ptParameter;
    if (text == "save")
        return hostlink::ptSave;
    // The names are matched first and exactly, in lower case; any other word must be a decimal
    // number.
    if (const std::optional<quint32> type = readNumber(text))
        return *type;
    throw UsageError(hosttext::quoted(text).toStdString() +
                     " is not a packet type: use init, data, parameter, save or a number from 0 "
                     "to 4294967295");
}

quint32 parseMessage(const QByteArray &text)
{
    if (text == "hide-all")
        return hostlink::WM_HIDEALLPIDS;
    if (text == "checking-off")
        return hostlink::WM_CHECKINGOFF;
    if (text == "checking-on")
        return hostlink::WM_CHECKINGON;
    // A name not listed, or a number too large for 32 bits, ends in a usage error that quotes the
    // word.
    if (const std::optional<quint32> message = readNumber(text))
        return *message;
    throw UsageError(hosttext::quoted(text).toStdString() +
                     " is not a message: use hide-all, checking-off, checking-on or a number "
                     "from 0 to 4294967295");
}

} // namespace hostcli
