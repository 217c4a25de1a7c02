/*
 * Turns the emulator's arguments into a CommandLine: the port to serve, the car, the adapter's
 * quirks and the faults. parseCommandLine declares the options to QCommandLineParser, requires
 * exactly one of --pty and --tcp, checks the range of each value, and fills AdapterOptions. The
 * first bad value sets *error through fail and yields nullopt. addFault reads one --fault text,
 * whose kind is the part before the first colon, into Faults. The small helpers return nullopt for
 * text they reject.
 */
#include "options.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>

namespace elm327 {

namespace {

// The only texts the error fault accepts, compared exactly.
const QByteArrayList errorTexts = {"?", "STOPPED", "BUFFER FULL", "CAN ERROR",
                                   "BUS INIT: ...ERROR"};

// Exactly two hex digits: "0C" gives 12, while "C" and "00C" are rejected.
std::optional<quint8> pidOf(const QString &text)
{
    bool ok = false;
    const uint pid = text.toUInt(&ok, 16);
    if (!ok || text.size() != 2 || pid > 0xFF)
        return std::nullopt;
    return quint8(pid);
}

// Zero and negative numbers are rejected.
std::optional<int> positive(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// Fractions are allowed up to one day and cut to whole milliseconds: "1.5" gives 1500.
std::optional<qint64> secondsAsMs(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || seconds < 0 || seconds > 86400)
        return std::nullopt;
    return qint64(seconds * 1000);
}

// error may be null. The return value is false so that callers can return fail(...) directly.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool addFault(Faults &faults, const QString &fault, QString *error)
{
    const qsizetype colon = fault.indexOf(':');
    const QString kind = fault.left(colon);
    // Without a colon, left(-1) gives the whole text as the kind and rest is empty: "garbage"
    // gives kind "garbage".
    const QString rest = colon < 0 ? QString() : fault.mid(colon + 1);
    const QString bad = QStringLiteral("bad fault \"%1\"").arg(fault);

    // These two kinds take no argument, so "garbage:1" falls through to the final rejection.
    if (kind == "garbage" && colon < 0) {
        faults.garbage = true;
        return true;
    }
    if (kind == "refuse-clear" && colon < 0) {
        faults.refuseClear = true;
        return true;
    }
    if (kind == "no-data") {
        const auto pid = pidOf(rest);
        if (!pid)
            return fail(error, bad + ": expected no-data:PP with PP two hex digits");
        // Repeatable; the set keeps each PID once.
        faults.noData.insert(*pid);
        return true;
    }
    if (kind == "unable-to-connect") {
        const auto count = positive(rest);
        if (!count)
            return fail(error, bad + ": expected unable-to-connect:N");
        // Given twice, the last count wins.
        faults.unableToConnect = *count;
        return true;
    }
    if (kind == "error") {
        // The text may hold colons itself ("BUS INIT: ...ERROR"), the period never does.
        const qsizetype last = rest.lastIndexOf(':');
        // For "error:BUS INIT: ...ERROR:5", rest is "BUS INIT: ...ERROR:5", the last colon comes
        // before 5, so the text is "BUS INIT: ...ERROR" and every is 5.
        const QByteArray text = rest.left(last).toLatin1();
        const auto every = positive(rest.mid(last + 1));
        if (last < 0 || !every || !errorTexts.contains(text))
            return fail(error, bad + ": expected error:TEXT:EVERY with TEXT one of " +
                                   QString::fromLatin1(errorTexts.join(", ")));
        // Appended, so several error faults can be active together.
        faults.errors.push_back({text, *every});
        return true;
    }
    if (kind == "noise") {
        const auto percent = positive(rest);
        if (!percent || *percent > 100)
            return fail(error, bad + ": expected noise:PERCENT from 1 to 100");
        faults.noisePercent = *percent;
        return true;
    }
    if (kind == "vanish") {
        const QStringList parts = rest.split(':');
        // Needs exactly two numbers: "vanish:2:0.5" gives afterMs 2000 and forMs 500.
        const auto after = parts.size() == 2 ? secondsAsMs(parts[0]) : std::nullopt;
        const auto gone = parts.size() == 2 ? secondsAsMs(parts[1]) : std::nullopt;
        if (!after || !gone)
            return fail(error, bad + ": expected vanish:AFTER_S:FOR_S");
        faults.vanish = Faults::Vanish{*after, *gone};
        return true;
    }
    return fail(error, bad);
}

std::optional<CommandLine> parseCommandLine(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    // Single-dash words such as -pty are read as long options, the same as --pty.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // car, id, baud-switch and seed have defaults, so value() returns those when they are not
    // given.
    parser.addOptions({
        {"pty", "Serve a pseudo-terminal linked at LINKPATH.", "LINKPATH"},
        {"tcp", "Listen on 127.0.0.1:PORT (0 picks a free port).", "PORT"},
        {"car", "can11, can29, two-ecus, iso9141, kwp, codes, codes-kline or misfire.", "CAR",
         "can11"},
        {"id", "Identification shown by ATZ and ATI.", "TEXT", "ELM327 v1.5"},
        {"echo-stuck", "Keep echoing after ATE0, as some clones do."},
        {"no-headers", "Refuse ATH1 with ?, as some clones do."},
        {"volts", "What ATRV reads while the car runs.", "V"},
        {"linefeeds", "Power up with line feeds on (ATL1)."},
        {"delay", "Latency of each OBD request in milliseconds.", "MS"},
        {"answer-wait", "Wait out the ATST timer after the last answer, as the chip does."},
        {"refuse-counts", "Refuse a request that ends with its count of answers (before v1.3)."},
        {"baud", "Serial speed at power-up; the line's time and speed are modelled.", "N"},
        {"baud-switch", "What AT BRD does: works, refused or breaks.", "MODE", "works"},
        {"value", "Fixed data bytes for Mode 01 PID PP.", "PP=HEXBYTES"},
        {"fault", "A fault to produce (repeatable).", "FAULT"},
        {"seed", "Seed of the line noise and garbage.", "N", "1"},
    });
    if (!parser.parse(arguments)) {
        fail(error, parser.errorText());
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(error, "unexpected argument " + parser.positionalArguments().first());
        return std::nullopt;
    }

    CommandLine line;
    // Both options, or neither, are refused alike.
    if (parser.isSet("pty") == parser.isSet("tcp")) {
        fail(error, "give either --pty LINKPATH or --tcp PORT");
        return std::nullopt;
    }
    if (parser.isSet("pty")) {
        line.ptyLink = parser.value("pty");
        if (line.ptyLink.isEmpty()) {
            fail(error, "--pty needs a path");
            return std::nullopt;
        }
    } else {
        bool ok = false;
        // Port 0 is allowed; TcpPort then takes a free port.
        const uint port = parser.value("tcp").toUInt(&ok);
        if (!ok || port > 65535) {
            fail(error, "--tcp needs a port number");
            return std::nullopt;
        }
        line.tcpPort = quint16(port);
    }

    AdapterOptions &adapter = line.adapter;
    const auto car = carNamed(parser.value("car"));
    if (!car) {
        fail(error, "unknown car " + parser.value("car") + "; one of " + carNames().join(", "));
        return std::nullopt;
    }
    adapter.car = *car;
    adapter.id = parser.value("id").toLatin1();
    adapter.echoStuck = parser.isSet("echo-stuck");
    adapter.noHeaders = parser.isSet("no-headers");
    adapter.linefeeds = parser.isSet("linefeeds");
    adapter.answerWait = parser.isSet("answer-wait");
    adapter.refuseCounts = parser.isSet("refuse-counts");
    if (parser.isSet("volts")) {
        bool ok = false;
        const double volts = parser.value("volts").toDouble(&ok);
        if (!ok || volts < 0 || volts > 30) {
            fail(error, "--volts needs a voltage from 0 to 30");
            return std::nullopt;
        }
        adapter.volts = volts;
    }
    if (parser.isSet("delay")) {
        bool ok = false;
        const int delay = parser.value("delay").toInt(&ok);
        if (!ok || delay < 0 || delay > 60000) {
            fail(error, "--delay needs milliseconds from 0 to 60000");
            return std::nullopt;
        }
        adapter.delayMs = delay;
    }
    if (parser.isSet("baud")) {
        bool ok = false;
        const int baud = parser.value("baud").toInt(&ok);
        if (!ok || baud < 300 || baud > 4000000) {
            fail(error, "--baud needs a serial speed from 300 to 4000000");
            return std::nullopt;
        }
        adapter.baud = baud;
    }
    const QString baudSwitch = parser.value("baud-switch");
    if (baudSwitch == "refused") {
        adapter.baudSwitch = BaudSwitch::Refused;
    } else if (baudSwitch == "breaks") {
        adapter.baudSwitch = BaudSwitch::Breaks;
    } else if (baudSwitch != "works") {
        fail(error, "--baud-switch takes works, refused or breaks");
        return std::nullopt;
    }
    bool seedOk = false;
    adapter.seed = parser.value("seed").toUInt(&seedOk);
    if (!seedOk) {
        fail(error, "--seed needs a number");
        return std::nullopt;
    }
    // The text before the first '=' is the PID and everything after it is hex: "0C=1AF8" gives PID
    // 0x0C with data 1A F8.
    for (const QString &value : parser.values("value")) {
        const auto pid = pidOf(value.section('=', 0, 0));
        const QByteArray hex = value.section('=', 1).toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // Checked by hand because QByteArray::fromHex skips invalid characters silently, so "1G"
        // would otherwise pass as a shorter value.
        const bool hexOnly =
            !hex.isEmpty() && hex.size() % 2 == 0 &&
            std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uchar(c)); });
        if (!pid || !hexOnly || bytes.size() > 5) {
            fail(error, "bad --value \"" + value + "\": expected PP=HEXBYTES, up to 5 bytes");
            return std::nullopt;
        }
        // A PID given twice keeps its last value.
        adapter.values[*pid] = bytes;
    }
    for (const QString &fault : parser.values("fault")) {
        // addFault has already written the message into error, so the first bad fault simply stops
        // parsing.
        if (!addFault(adapter.faults, fault, error))
            return std::nullopt;
    }
    return line;
}

} // namespace elm327
