/*
 * Reads the obd command's options, validating the adapter's port, speed and protocol, the units,
 * the PID list and the fuel, and states the command's help. obd() sets up the Streaming callbacks:
 * prepare starts the drive, run records the drive's packets, and the status texts report cycles
 * and rates. It then hands them to streamToPrograms. When no PID value was ever read, a successful
 * run becomes ExitNothingRead, and the record file has the last word on the status.
 */
#include "obdcommand.h"

#include "conversions.h"
#include "driverecorder.h"
#include "exitstatus.h"
#include "j1979.h"
#include "messagetext.h"
#include "streaming.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace hostcli {

namespace {

struct Fuel
{
    const char *name;
    double stoichiometric;
};

// Stoichiometric air/fuel ratios by fuel name; parseFuel compares lower-cased input against these
// names.
constexpr std::array Fuels{
    Fuel{"gasoline", 14.7}, Fuel{"diesel", 14.5}, Fuel{"e85", 9.8},  Fuel{"ethanol", 9.0},
    Fuel{"methanol", 6.4},  Fuel{"lpg", 15.5},    Fuel{"cng", 17.2},
};

// Items are hex with an optional 0x, blanks allowed: " 0x0c , 0D,0c" gives [0x0C, 0x0D]. Repeats
// are dropped, keeping the first order.
QList<quint8> parsePids(const QByteArray &text)
{
    QList<quint8> pids;
    for (QByteArray item : text.split(',')) {
        item = item.trimmed();
        if (item.startsWith("0x") || item.startsWith("0X"))
            item = item.mid(2);
        bool ok = false;
        const uint pid = item.toUInt(&ok, 16);
        // The size check comes after the prefix is stripped. It refuses "10C", which toUInt reads
        // as 0x10C and quint8 would cut to 0x0C; an empty item fails toUInt.
        if (!ok || item.size() > 2 || !obd::pidDefinition(quint8(pid)))
            throw UsageError("--pids: '" + item.toStdString() +
                             "' is not a Mode 01 PID that kavro-host reads (write them in hex, "
                             "like 0C,0D,11)");
        if (!pids.contains(quint8(pid)))
            pids.append(quint8(pid));
    }
    return pids;
}

// Gives the adapter's protocol character; "auto" and "0" both give '0', and case is ignored, so
// "a" gives 'A'.
char parseProtocol(const QByteArray &text)
{
    const QByteArray upper = text.toUpper();
    if (upper == "AUTO" || upper == "0")
        return '0';
    if (upper.size() == 1 &&
        ((upper[0] >= '1' && upper[0] <= '9') || (upper[0] >= 'A' && upper[0] <= 'C')))
        return upper[0];
    throw UsageError(refused("--protocol", "auto, 1 to 9 or A to C", text));
}

// Fuel names are tried first, then a plain ratio from 1 to 30. The number's own error message is
// replaced by one that also lists the fuel names.
double parseFuel(const QByteArray &text)
{
    for (const Fuel &fuel : Fuels) {
        if (text.toLower() == fuel.name)
            return fuel.stoichiometric;
    }
    try {
        return parseDecimal(text, "fuel", 1, 30);
    } catch (const UsageError &) {
        throw UsageError("--fuel takes gasoline, diesel, e85, ethanol, methanol, lpg, cng or the "
                         "air/fuel ratio at lambda 1, from 1 to 30, not '" +
                         text.toStdString() + "'");
    }
}

} // namespace

// name must be one of port, baud, protocol or units; the specs are built once and copied out.
OptionSpec adapterOption(const QString &name)
{
    static const QByteArray baud =
        "the serial speed (default: try " + obd::probeSpeedsText(", ") + ")";
    static const QList<OptionSpec> options{
        {{"port"},
         "PORT",
         "the adapter: a serial device (/dev/ttyUSB0, /dev/rfcomm0) or\n"
         "tcp:HOST:PORT for a Wi-Fi adapter (tcp:192.168.0.10:35000)"},
        {{"baud"}, "N", baud.constData()},
        {{"protocol"},
         "P",
         "auto (default: the adapter searches), or the adapter's protocol\n"
         "number: 1 J1850 PWM, 2 J1850 VPW, 3 ISO 9141-2, 4 and 5 ISO 14230-4\n"
         "KWP, 6 to 9 ISO 15765-4 CAN, A SAE J1939, B and C user CAN"},
        {{"units"},
         "U",
         "us (default: degrees F, mph, psi, miles, gallons) or metric; the\n"
         "dashboard's keys keep the dashboard's units"},
    };
    return *std::find_if(options.begin(), options.end(),
                         [&](const OptionSpec &option) { return option.names.contains(name); });
}

// Each option is checked as it is read. The required port and the baud-with-TCP conflict are
// checked only at the end, so an explicit empty --port gets its own message first.
void readAdapterOptions(const CommandArguments &arguments, const char *command,
                        obd::ConnectionSettings &settings, ObdPresentation &presentation)
{
    if (arguments.isSet("port")) {
        settings.port = arguments.value("port");
        if (settings.port.isEmpty())
            throw UsageError("--port needs a device or tcp:HOST:PORT");
    }
    if (arguments.isSet("baud")) {
        const QByteArray value = arguments.value("baud");
        bool ok = false;
        const int baud = value.toInt(&ok);
        if (!ok || !obd::isSerialSpeed(baud))
            throw UsageError(refused("--baud", "a serial speed such as 38400 or 115200", value));
        settings.baud = baud;
    }
    if (arguments.isSet("protocol"))
        settings.protocol = parseProtocol(arguments.value("protocol"));
    if (arguments.isSet("units")) {
        const QByteArray value = arguments.value("units");
        if (value == "us")
            presentation.units = Units::Us;
        else if (value == "metric")
            presentation.units = Units::Metric;
        else
            throw UsageError(refused("--units", "us or metric", value));
    }
    if (settings.port.isEmpty())
        throw UsageError(std::string(command) + " needs --port (a serial device or tcp:HOST:PORT)");
    // A serial speed given for a tcp: port is refused.
    if (settings.baud && obd::isTcpPort(settings.port))
        throw UsageError("--baud is for serial ports, not for " + settings.port.toStdString());
}

// The opener keeps a pointer to stop's wait mask, so stop must outlive every call of it; the port
// is captured by copy.
obd::LinkOpener adapterOpener(const QByteArray &port, const StopSignals &stop)
{
    const sigset_t *waitMask = &stop.waitMask();
    return [port, waitMask](int baud) {
        return obd::isTcpPort(port) ? obd::openTcpLink(port, 5000, waitMask)
                                    : obd::openSerialLink(port, baud, waitMask);
    };
}

namespace {

// Built once, on first use, and shared by obdCommand and parseObdOptions.
const CommandDefinition &definition()
{
    static const CommandDefinition definition{
        "obd",
        "stream the engine data of a car through an ELM327 OBD-II adapter",
        "kavro-host obd --port PORT [--to TARGETS] [--baud N] [--keep-baud]\n"
        "               [--protocol auto|1..9|A..C] [--pids LIST|all] [--units us|metric]\n"
        "               [--fuel FUEL] [--record FILE] [--duration SECONDS]",
        "Reads a car through an ELM327-class OBD-II adapter and streams its engine data to the\n"
        "display programs: the adapter is set up and the car's PIDs found, then an INIT packet\n"
        "announces them and a DATA packet follows for each round of readings until the duration\n"
        "ends or Ctrl-C. Faults of the car, the adapter and the link are told on standard error\n"
        "and ridden out where they can be. On a terminal one line shows the protocol, the rounds\n"
        "and PIDs read per second.\n",
        QList<OptionSpec>{
            adapterOption("port"),
            options::targets(),
            adapterOption("baud"),
            {{"keep-baud"},
             {},
             "stay at the serial speed the adapter answers at (default: ask it for\n"
             "115200, 230400, then 500000 baud after the set-up, where it takes them)"},
            adapterOption("protocol"),
            {{"pids"},
             "LIST",
             "the Mode 01 PIDs to read, in hex: 0C,0D,11 (default: all the car\n"
             "has that kavro-host knows)"},
            adapterOption("units"),
            {{"fuel"},
             "FUEL",
             "gasoline (default), diesel, e85, ethanol, methanol, lpg, cng, or the\n"
             "air/fuel ratio at lambda 1: the wideband AFR is lambda times it"},
            options::record(),
            options::duration(),
        } + publishOptionSpecs(),
        "exit status: 0 done, 2 usage error or unwritable FILE, 3 none of the programs running "
        "at\nthe start, 4 a program went away or stopped answering during the run, 5 the adapter "
        "cannot\nbe used (no such port, no permission, not an ELM327), 6 the car gave no value\n",
    };
    return definition;
}

// "all" clears the PID list, so the drive reads every PID the car has that is known; --keep-baud
// turns off raising the serial speed.
ObdOptions obdOptions(const CommandArguments &arguments)
{
    noArguments(arguments, "obd");
    ObdOptions options;
    ObdSettings &settings = options.settings;
    readAdapterOptions(arguments, "obd", settings, settings.presentation);
    options.targets = targetsOption(arguments);
    settings.raiseSpeed = !arguments.isSet("keep-baud");
    if (arguments.isSet("pids")) {
        const QByteArray value = arguments.value("pids");
        if (value == "all")
            settings.pids.reset();
        else
            settings.pids = parsePids(value);
    }
    if (arguments.isSet("fuel"))
        settings.presentation.stoichiometric = parseFuel(arguments.value("fuel"));
    options.recordPath = recordOption(arguments);
    settings.duration = durationOption(arguments);
    return options;
}

int obd(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const ObdOptions options = obdOptions(arguments);
    Streaming streaming;
    streaming.targets = options.targets;
    addPublishing(streaming, arguments);
    RecordFile record;
    // The record file is opened before anything else, and a failure ends the command with
    // ExitUsage.
    if (!record.open(options.recordPath, err))
        return ExitUsage;

    // Ctrl-C is heard from here on, while the adapter is set up as well as during the drive.
    StopSignals stop;
    SystemClock clock(stop);
    ObdDrive drive(options.settings, adapterOpener(options.settings.port, stop), clock,
                   [err](const QByteArray &message) {
                       std::fprintf(err, "kavro-host: %s\n", message.constData());
                       std::fflush(err);
                   });
    // The programs are looked for before the adapter is touched: a drive nobody sees is no use,
    // unless it is only recorded.
    streaming.runWithoutPrograms = !options.recordPath.isEmpty() && !arguments.isSet("to");
    // Returning nothing lets streaming go on; a status ends it, after the programs are told the
    // host stopped and why.
    streaming.prepare = [&](PacketFeed &feed) -> std::optional<int> {
        const auto failed = [&](const QByteArray &why, int status) {
            feed.status({hostlink::HostStatus::State::Stopped, 0, why});
            return status;
        };
        try {
            if (!drive.start(&feed)) {
                std::fprintf(err, "kavro-host: stopped before the car answered: nothing read\n");
                return failed("stopped before the car answered", ExitNothingRead);
            }
        } catch (const obd::AdapterError &error) {
            std::fprintf(err, "kavro-host: %s\n", error.what());
            return failed("cannot use the adapter", ExitAdapter);
        }
        return std::nullopt;
    };

    const char separator = hosttext::localeDecimalSeparator();
    // Under half a second elapsed no rate is shown; otherwise 120 cycles in 10 s gives 12
    // cycles/s.
    const auto rates = [&](double seconds) {
        if (seconds < 0.5)
            return QByteArray();
        return oneDecimal(double(drive.cycles()) / seconds) + " cycles/s, " +
               oneDecimal(double(drive.pidsRead()) / seconds) + " PIDs/s";
    };
    // A cycle in which the car gave no value sends nothing.
    const auto cyclesText = [&](const StreamProgress &done) {
        QByteArray text = QByteArray::number(drive.cycles()) + " cycles";
        if (done.packets < drive.cycles())
            text += " (" + QByteArray::number(done.packets) + " with values)";
        return text;
    };
    // During the run the drive's notices go to the status line; after it they go back to standard
    // error.
    streaming.started = [&](StatusLine &status) {
        drive.setNotice([&status](const QByteArray &message) { status.note(message); });
    };
    // The record wraps the feed, so the drive sends to the recorded feed, which passes the packets
    // on.
    streaming.run = [&](Clock &streamClock, PacketFeed &feed, const ProgressHandler &progress) {
        return record.run(feed, streamClock, separator, [&](PacketFeed &recorded) {
            return drive.run(separator, recorded, progress);
        });
    };
    streaming.statusText = [&](const StreamProgress &done, double) {
        QByteArray text = "obd: " + drive.protocolName() + ", " + cyclesText(done);
        const QByteArray rate = rates(done.elapsed);
        if (!rate.isEmpty())
            text += ", " + rate;
        return text + ", " + clockText(done.elapsed);
    };
    streaming.headline = [&](const StreamProgress &done, double) {
        QByteArray text = "obd: " + cyclesText(done) + " in " + oneDecimal(done.elapsed) + " s";
        const QByteArray rate = rates(done.elapsed);
        if (!rate.isEmpty())
            text += " (" + rate + ")";
        text += ", " + drive.protocolName();
        if (done.stopped)
            text += ", stopped";
        return text;
    };
    int status = streamToPrograms(streaming, out, err);
    // Programs that answered but a car that gave no value still count as nothing read.
    if (drive.pidsRead() == 0 && status == ExitAnswered) {
        std::fprintf(err, "kavro-host: the car gave no value: nothing read\n");
        status = ExitNothingRead;
    }
    drive.setNotice([err](const QByteArray &message) {
        std::fprintf(err, "kavro-host: %s\n", message.constData());
    });
    // The record is finished last and may change the status.
    return record.finish(status, err);
}

} // namespace

const Command &obdCommand()
{
    static const Command command{definition(), obd};
    return command;
}

// Parses and validates the obd options without running anything.
ObdOptions parseObdOptions(const QByteArrayList &arguments)
{
    return obdOptions(CommandArguments(definition(), arguments));
}

} // namespace hostcli
