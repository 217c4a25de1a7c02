#include "commandline.h"

#include "client.h"
#include "endpoint.h"
#include "hostpacket.h"

#include <QByteArray>

namespace hostcli {

namespace {

const char *const MainUsage =
    "usage: kavro-host COMMAND [OPTIONS] ...\n"
    "\n"
    "Feeds the Kavro Gauges display programs with host packets.\n"
    "\n"
    "commands:\n"
    "  send   send one packet and print the program's result\n"
    "  post   send a private window message to a program and print its result\n"
    "\n"
    "'kavro-host COMMAND --help' describes each command.\n";

const char *const SendUsage =
    "usage: kavro-host send [--to pidgrid|visual] [--timeout MS] TYPE [TEXT]\n"
    "\n"
    "Sends one packet and prints the program's result (1, 0, -1, ...) alone on a line.\n"
    "TYPE is init, data, parameter, save or a number (0, 1, 3, 4, or any other).\n"
    "Without TEXT the packet text is read from standard input, as bytes.\n"
    "\n"
    "options:\n"
    "  --to PROGRAM   pidgrid (default) or visual\n"
    "  --timeout MS   give up after MS milliseconds; without it, wait as long as it takes\n"
    "\n"
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost connection\n";

const char *const PostUsage =
    "usage: kavro-host post [--to pidgrid|visual] [--timeout MS] MESSAGE\n"
    "\n"
    "Sends a private window message and prints the program's result.\n"
    "MESSAGE is hide-all, checking-off, checking-on or a message number.\n"
    "\n"
    "options:\n"
    "  --to PROGRAM   pidgrid (default) or visual\n"
    "  --timeout MS   give up after MS milliseconds; without it, wait as long as it takes\n"
    "\n"
    "exit status: 0 answered, 2 usage error, 3 program not running, 4 time-out or lost connection\n";

quint32 parseNumber(const QByteArray &text, const char *what)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        throw UsageError(std::string("not a valid ") + what + ": " + text.toStdString());
    return quint32(value);
}

struct Common
{
    hostlink::Program program = hostlink::Program::PidGrid;
    int timeoutMs = -1;
    QByteArrayList positional;
    bool help = false;
};

Common parseCommon(const QByteArrayList &arguments)
{
    Common common;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (optionsEnded || !argument.startsWith("--") || argument == "-") {
            common.positional.append(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            common.help = true;
        } else if (argument == "--to" || argument == "--timeout") {
            if (i + 1 >= arguments.size())
                throw UsageError(argument.toStdString() + " needs a value");
            const QByteArray value = arguments[++i];
            if (argument == "--to") {
                const auto program = hostlink::programFromName(QString::fromLatin1(value));
                if (!program)
                    throw UsageError("unknown program: " + value.toStdString() +
                                     " (pidgrid or visual)");
                common.program = *program;
            } else {
                bool ok = false;
                common.timeoutMs = value.toInt(&ok);
                if (!ok || common.timeoutMs < 0)
                    throw UsageError("not a valid time-out: " + value.toStdString());
            }
        } else {
            throw UsageError("unknown option: " + argument.toStdString());
        }
    }
    return common;
}

QByteArray readAll(std::FILE *in)
{
    QByteArray data;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        data.append(buffer, qsizetype(n));
    return data;
}

template <typename Request>
int deliver(const Common &common, std::FILE *out, std::FILE *err, Request request)
{
    using hostlink::TransportError;
    try {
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

int sendCommand(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const Common common = parseCommon(arguments);
    if (common.help) {
        std::fputs(SendUsage, out);
        return ExitAnswered;
    }
    if (common.positional.isEmpty() || common.positional.size() > 2)
        throw UsageError("send takes TYPE and an optional TEXT");
    const quint32 type = parsePacketType(common.positional[0]);
    const QByteArray text =
        common.positional.size() == 2 ? common.positional[1] : readAll(in);
    if (text.size() > hostlink::MaxPayload)
        throw UsageError("packet text longer than the 1 MiB limit");
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.sendPacket(type, text, common.timeoutMs);
    });
}

int postCommand(const QByteArrayList &arguments, std::FILE *out, std::FILE *err)
{
    const Common common = parseCommon(arguments);
    if (common.help) {
        std::fputs(PostUsage, out);
        return ExitAnswered;
    }
    if (common.positional.size() != 1)
        throw UsageError("post takes one MESSAGE");
    const quint32 message = parseMessage(common.positional[0]);
    return deliver(common, out, err, [&](hostlink::Client &client) {
        return client.postMessage(message, common.timeoutMs);
    });
}

} // namespace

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
    return parseNumber(text, "packet type");
}

quint32 parseMessage(const QByteArray &text)
{
    if (text == "hide-all")
        return hostlink::WM_HIDEALLPIDS;
    if (text == "checking-off")
        return hostlink::WM_CHECKINGOFF;
    if (text == "checking-on")
        return hostlink::WM_CHECKINGON;
    return parseNumber(text, "message");
}

int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err)
{
    try {
        if (arguments.isEmpty())
            throw UsageError("no command given");
        const QByteArray command = arguments.first();
        const QByteArrayList rest = arguments.mid(1);
        if (command == "--help" || command == "help") {
            std::fputs(MainUsage, out);
            return ExitAnswered;
        }
        if (command == "send")
            return sendCommand(rest, in, out, err);
        if (command == "post")
            return postCommand(rest, out, err);
        throw UsageError("unknown command: " + command.toStdString());
    } catch (const UsageError &error) {
        std::fprintf(err, "kavro-host: %s (see 'kavro-host --help')\n", error.what());
        return ExitUsage;
    }
}

} // namespace hostcli
