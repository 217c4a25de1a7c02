/*
 * Simulates an ELM327 OBD adapter and the car behind it for tests. Bytes passed to receive() are
 * timed per character at the client's baud, and each may be lost, garbled or taken by the
 * handshake before it joins the current line. A carriage return hands the line to handleLine(),
 * which sends AT commands to handleAt() and everything else to handleRequest(). A request connects
 * to the car, collects messages from each addressed control unit and formats them the way the chip
 * prints them. answer() and send() queue the output with a due time, and a character arriving
 * while output is still due interrupts it.
 */
#include "adapter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace elm327 {

namespace {

// Indexed by protocol number 0 to C, as protocolDigit() parses it; describeProtocol() reads the
// names from here.
const std::array<QByteArray, 13> protocolNames = {
    "AUTO",
    "SAE J1850 PWM",
    "SAE J1850 VPW",
    "ISO 9141-2",
    "ISO 14230-4 (KWP 5BAUD)",
    "ISO 14230-4 (KWP FAST)",
    "ISO 15765-4 (CAN 11/500)",
    "ISO 15765-4 (CAN 29/500)",
    "ISO 15765-4 (CAN 11/250)",
    "ISO 15765-4 (CAN 29/250)",
    "SAE J1939 (CAN 29/250)",
    "USER1 (CAN 11/125)",
    "USER2 (CAN 11/50)",
};

// The functional request headers: addressed() lets a unit answer a header equal to one of these or
// to its own physical id.
constexpr quint32 functional11 = 0x7DF;
constexpr quint32 functional29 = 0x18DB33F1;
constexpr char canPadding = 0x00;

bool isCan(Bus bus)
{
    return bus == Bus::Can11 || bus == Bus::Can29;
}

bool isKLineProtocol(int number)
{
    // Protocols 3, 4 and 5 are the K-line ones, which print a BUS INIT line when connecting.
    return number >= 3 && number <= 5;
}

bool allHex(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
}

std::optional<int> protocolDigit(char c)
{
    // Digits 0-9 and A-C only; lowercase never reaches here because commands are uppercased first.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'C')
        return c - 'A' + 10;
    return std::nullopt;
}

QByteArray hexDigit(int value)
{
    // Uppercase hex with no padding: 10 becomes "A" and 255 becomes "FF".
    return QByteArray::number(value, 16).toUpper();
}

} // namespace

Adapter::Adapter(AdapterOptions adapterOptions, qint64 nowMs)
    : options(std::move(adapterOptions)), bootMs(nowMs), random(options.seed)
{
    // Unless the options set a delay, requests take 40 ms on CAN and 120 ms on other buses.
    requestDelay = options.delayMs.value_or(isCan(options.car.bus) ? 40 : 120);
    // A fixed value for a PID no unit holds makes the first unit hold it, so a test can feed any
    // PID through any car.
    for (const auto &[pid, bytes] : options.values) {
        const bool held = std::any_of(options.car.units.begin(), options.car.units.end(),
                                      [pid](const ControlUnit &u) { return u.pids.contains(pid); });
        // Bitmap PIDs are left out because they are derived from the PIDs a unit holds.
        if (!held && !isBitmapPid(pid) && !options.car.units.empty())
            options.car.units.front().pids.insert(pid);
    }
    powerOn();
}

void Adapter::reset()
{
    // Keeps the stored protocol and the baud rate; only the settings and the connection go back,
    // with linefeeds taken from the options.
    settings = Settings{};
    settings.linefeeds = options.linefeeds;
    current = stored;
    connected = false;
}

void Adapter::powerOn()
{
    reset();
    line.clear();
    lastCommand.clear();
    output.clear();
    // Power-on also restores the power-on baud and drops any pending speed change, both of which
    // reset() leaves alone.
    baud = powerOnBaud();
    baudChange.reset();
    outputFreeUs = 0;
    inputFreeUs = 0;
}

void Adapter::dropClient()
{
    // Losing the client clears the partial line and pending output but keeps settings and the
    // connection.
    line.clear();
    output.clear();
    outputFreeUs = 0;
}

void Adapter::ignitionOff(int searches)
{
    connected = false;
    // Counts from the failures so far, so ignitionOff(2) after 3 failed searches makes searches
    // fail until 5 have failed.
    options.faults.unableToConnect = failedSearches + searches;
}

void Adapter::answerNext(const QByteArrayList &texts)
{
    // connect() and the error faults are checked first; the next request that gets past them then
    // takes the front text, and an empty text lets the car answer as usual.
    scripted.insert(scripted.end(), texts.begin(), texts.end());
}

std::optional<qint64> Adapter::vanishAt() const
{
    // The vanish window starts only after the first OBD request, afterMs later.
    if (!options.faults.vanish || !firstRequestMs)
        return std::nullopt;
    return *firstRequestMs + options.faults.vanish->afterMs;
}

qint64 Adapter::vanishForMs() const
{
    return options.faults.vanish ? options.faults.vanish->forMs : 0;
}

std::optional<qint64> Adapter::nextOutputAt() const
{
    if (output.empty())
        return std::nullopt;
    return output.front().due;
}

bool Adapter::busy(qint64 now) const
{
    // Busy while the last queued output is still due in the future; receive() interrupts when a
    // byte arrives during that time.
    return !output.empty() && output.back().due > now;
}

void Adapter::answer(const Lines &lines, qint64 due, bool noisy, qint64 waitMs)
{
    QByteArray text;
    for (const QByteArray &l : lines)
        text += l + '\r';
    // Only answers marked noisy take noise, with noisePercent chance, as 1 to 3 garbage bytes
    // inserted at random places.
    if (noisy && options.faults.noisePercent > 0 &&
        int(random() % 100) < options.faults.noisePercent) {
        const int count = 1 + int(random() % 3);
        for (int i = 0; i < count && !text.isEmpty(); ++i)
            text.insert(qsizetype(random() % quint32(text.size())), garbage(1));
    }
    // With a wait, the lines go out at due and the prompt only after the wait has passed.
    if (waitMs > 0) {
        send(text, due);
        send("\r>", due + waitMs);
        return;
    }
    send(text + "\r>", due);
}

QByteArray Adapter::garbage(int count)
{
    // Never a prompt nor a hex digit: noise must stay detectable, not forge a valid answer.
    QByteArray bytes;
    while (bytes.size() < count) {
        const char c = char(random() & 0xFF);
        if (c != '>' && !std::isxdigit(uchar(c)))
            bytes.append(c);
    }
    return bytes;
}

void Adapter::interrupt(qint64 now)
{
    // Drops only output that is not yet due; output already sent stays.
    while (!output.empty() && output.back().due > now)
        output.pop_back();
    // outputFreeUs is kept in microseconds, hence now * 1000; lowering it stops STOPPED from
    // queueing behind the dropped bytes.
    outputFreeUs = std::min(outputFreeUs, now * 1000);
    send("STOPPED\r\r>", now);
}

void Adapter::receive(QByteArrayView bytes, qint64 receivedMs, int clientBaud)
{
    for (char c : bytes) {
        // Each byte gets its own time, so baudAt() may differ between bytes of the same buffer.
        const qint64 nowMs = arrival(receivedMs, clientBaud);
        const int at = baudAt(nowMs);
        if (lostAt(at))
            continue;
        // A speed mismatch garbles the byte only when the options model baud rates and the client
        // gave its own baud.
        if (options.baud && clientBaud && !sameSpeed(at, clientBaud))
            c = garbled(QByteArray(1, c)).front();
        if (handshake(c, nowMs))
            continue;
        // Linefeeds and NULs never reach the line.
        if (c == '\n' || c == '\0')
            continue;
        // A garbage-faulted adapter answers each carriage return with 16 to 47 noise bytes and
        // never parses commands.
        if (options.faults.garbage) {
            if (c == '\r')
                send(garbage(16 + int(random() % 32)), nowMs + requestDelay);
            continue;
        }
        // Like the real chip, any character arriving while a request is under way stops it.
        if (busy(nowMs)) {
            interrupt(nowMs);
            line.clear();
            continue;
        }
        if (c == '\r') {
            const QByteArray raw = line;
            line.clear();
            handleLine(raw, nowMs);
        } else if (uchar(c) >= 0x20 && line.size() < 128) {
            line.append(c);
        }
    }
}

void Adapter::handleLine(const QByteArray &raw, qint64 now)
{
    // echoStuck echoes even after ATE0.
    if (settings.echo || options.echoStuck)
        send(raw + '\r', now);
    // Commands ignore case and spaces: "at sp 6" becomes "ATSP6".
    QByteArray command = raw.toUpper();
    command.replace(" ", "");
    // A bare carriage return repeats the last command, as the datasheet describes.
    if (command.isEmpty())
        command = lastCommand;
    // With no previous command either, only the prompt is sent.
    if (command.isEmpty()) {
        send(">", now);
        return;
    }
    lastCommand = command;
    if (command.startsWith("AT"))
        handleAt(command.mid(2), now);
    else
        handleRequest(command, now);
}

void Adapter::handleAt(const QByteArray &command, qint64 now)
{
    const auto ok = [&] { answer({"OK"}, now); };
    const auto toggle = [&](bool &setting) {
        // The caller has already checked that the command is two characters ending in 0 or 1.
        setting = command.at(1) == '1';
        ok();
    };
    const auto parseProtocol = [&](const QByteArray &arg) -> std::optional<Protocol> {
        if (arg.size() == 1) {
            const auto n = protocolDigit(arg[0]);
            // A lone digit sets that protocol, with 0 meaning automatic; "A6" tries 6 and allows
            // automatic search.
            return n ? std::optional<Protocol>({*n, *n == 0}) : std::nullopt;
        }
        if (arg.size() == 2 && arg[0] == 'A') {
            const auto n = protocolDigit(arg[1]);
            return n ? std::optional<Protocol>({*n, true}) : std::nullopt;
        }
        return std::nullopt;
    };

    if (command == "Z" || command == "WS") {
        // Only a warm start keeps a speed set with AT BRD.
        if (command == "Z") {
            baud = powerOnBaud();
            baudChange.reset();
        }
        reset();
        // Both ATZ and ATWS answer after the request delay, with two empty lines and then the id.
        answer({"", "", options.id}, now + requestDelay);
    } else if (command.startsWith("BR")) {
        handleBaudRate(command, now);
    } else if (command == "D") {
        // ATD returns to the defaults but keeps the current linefeeds, unlike reset(), which takes
        // them from the options.
        const bool keepLinefeeds = settings.linefeeds;
        settings = Settings{};
        settings.linefeeds = keepLinefeeds;
        current = stored;
        connected = false;
        ok();
    } else if (command == "I") {
        answer({options.id}, now);
    } else if (command == "@1") {
        answer({"OBDII to RS232 Interpreter"}, now);
    } else if (command.size() == 2 && (command[1] == '0' || command[1] == '1') &&
               QByteArray("ELSH").contains(command[0])) {
        switch (command[0]) {
        case 'E':
            toggle(settings.echo);
            break;
        case 'L':
            toggle(settings.linefeeds);
            break;
        case 'S':
            toggle(settings.spaces);
            break;
        default:
            // A car built without headers refuses ATH1 and still accepts ATH0.
            if (options.noHeaders && command[1] == '1')
                answer({"?"}, now);
            else
                toggle(settings.headers);
            break;
        }
    } else if ((command.startsWith("SP") || command.startsWith("TP")) &&
               parseProtocol(command.mid(2))) {
        current = *parseProtocol(command.mid(2));
        // ATSP stores the protocol as the power-up default, ATTP only tries it.
        if (command.startsWith("SP"))
            stored = current;
        // Any protocol change drops the connection, so the next request searches again.
        connected = false;
        ok();
    } else if (command == "DP") {
        answer({describeProtocol()}, now);
    } else if (command == "DPN") {
        answer({protocolNumber()}, now);
    } else if (command == "RV") {
        // While searches are still set to fail, the ignition counts as off and reads 12.4 V.
        // Otherwise voltsText, volts or the drive model decide, so 13.8 prints as "13.8V".
        const bool ignitionOff = failedSearches < options.faults.unableToConnect;
        const double volts =
            ignitionOff ? 12.4 : options.volts.value_or(driveAt(double(now - bootMs) / 1000).volts);
        answer({options.voltsText.value_or(QByteArray::number(volts, 'f', 1) + 'V')}, now);
    } else if (command == "AT0" || command == "AT1" || command == "AT2") {
        ok();
    } else if (command.startsWith("ST") && command.size() <= 4 && command.size() > 2 &&
               allHex(command.mid(2))) {
        // In steps of 4 ms; 00 is the power-up value.
        const int steps = int(command.mid(2).toUInt(nullptr, 16));
        // ATST12 gives 0x12 = 18 steps, which is 72 ms.
        settings.timerMs = steps == 0 ? Settings{}.timerMs : steps * 4;
        ok();
    } else if (command.startsWith("SH") && allHex(command.mid(2)) &&
               (command.size() == 5 || command.size() == 8 || command.size() == 10)) {
        // Takes 3, 6 or 8 hex digits. On a 29-bit car a 6-digit header gets 0x18000000 added in,
        // so ATSHDB33F1 yields 0x18DB33F1, the functional header.
        quint32 header = command.mid(2).toUInt(nullptr, 16);
        if (command.size() == 8 && options.car.bus == Bus::Can29)
            header |= 0x18000000;
        settings.header = header;
        ok();
    } else if (command == "CRA") {
        settings.receiveFilter.reset();
        ok();
    } else if (command.startsWith("CRA") && allHex(command.mid(3)) &&
               (command.size() == 6 || command.size() == 11)) {
        // Takes 3 or 8 hex digits, compared with each unit's responseId in addressed().
        settings.receiveFilter = command.mid(3).toUInt(nullptr, 16);
        ok();
    } else if (command == "PC") {
        connected = false;
        ok();
    } else if (QByteArrayList{"CAF0", "CAF1", "CFC0", "CFC1", "AL", "NL", "M0", "M1", "R1", "KW0",
                              "KW1", "AR", "V0", "V1", "BI"}
                   .contains(command)) {
        // These are acknowledged without any effect on the simulation.
        ok();
    } else {
        answer({"?"}, now);
    }
}

QByteArray Adapter::describeProtocol() const
{
    // Uses the protocol found while connected and the protocol set otherwise; automatic mode puts
    // "AUTO, " before the name.
    const int number = connected ? inUse : current.number;
    if (number == 0)
        return protocolNames[0];
    const QByteArray name = protocolNames[size_t(number)];
    return current.automatic ? "AUTO, " + name : name;
}

QByteArray Adapter::protocolNumber() const
{
    const int number = connected ? inUse : current.number;
    // Connected on 6 through ATSPA6, this prints "A6"; with a manual 6 it prints "6".
    return (current.automatic ? "A" : "") + hexDigit(number);
}

std::optional<Adapter::Lines> Adapter::connect()
{
    // The first unableToConnect searches fail, and each one counts.
    if (failedSearches < options.faults.unableToConnect) {
        ++failedSearches;
        return Lines{"UNABLE TO CONNECT"};
    }
    const Car &car = options.car;
    const int n = current.number;
    // Automatic always fits and takes the car's protocol; a KWP car also accepts protocol 4.
    const bool fits = current.automatic || n == car.protocol || (car.bus == Bus::Kwp && n == 4);
    if (fits) {
        connected = true;
        inUse = current.automatic ? car.protocol : n;
        return std::nullopt;
    }
    if (isKLineProtocol(n))
        return Lines{"BUS INIT: ...ERROR"};
    if (n == 1 || n == 2)
        return Lines{"NO DATA"};
    // A CAN protocol of the car's bit rate but the other identifier length hears no answer; any
    // other bit rate upsets the bus.
    const bool sameRate = isCan(car.bus) && (n == 6 || n == 7);
    return Lines{sameRate ? "NO DATA" : "CAN ERROR"};
}

bool Adapter::addressed(const ControlUnit &unit) const
{
    const Bus bus = options.car.bus;
    // The header limits only CAN units, while the receive filter applies on every bus.
    if (isCan(bus) && settings.header) {
        const quint32 functional = bus == Bus::Can11 ? functional11 : functional29;
        if (*settings.header != functional && *settings.header != unit.physicalId)
            return false;
    }
    return !settings.receiveFilter || *settings.receiveFilter == unit.responseId;
}

QByteArrayList Adapter::messagesFor(const QByteArray &request, const ControlUnit &unit,
                                    double seconds) const
{
    const bool kLine = !isCan(options.car.bus);
    const quint8 mode = quint8(request[0]);
    const QByteArray pids = request.mid(1);
    switch (mode) {
    case 0x01: {
        // K-line units take one PID per request; they stay silent on anything longer.
        if (pids.isEmpty() || (kLine && pids.size() > 1))
            return {};
        const DriveState state = driveAt(seconds);
        QByteArray message(1, char(0x41));
        for (const char c : pids) {
            const quint8 pid = quint8(c);
            const bool bitmap = isBitmapPid(pid);
            const bool answers = bitmap ? answersBitmap(unit, pid) : unit.pids.contains(pid);
            // PIDs the unit lacks, or those marked noData, are skipped, so a request for several
            // PIDs may be answered in part.
            if (!answers || options.faults.noData.contains(pid))
                continue;
            const auto fixed = options.values.find(pid);
            message += char(pid);
            // Fixed option bytes override the drive model.
            if (fixed != options.values.end())
                message += fixed->second;
            else
                message += bitmap ? supportedBitmap(unit, pid) : pidBytes(pid, state, unit);
        }
        // A lone 0x41 means no PID was answered, so there is no message.
        return message.size() > 1 ? QByteArrayList{message} : QByteArrayList{};
    }
    case 0x09: {
        // Mode 09 with a single PID other than 02 is handled like the diagnostic modes.
        if (pids.size() == 1 && pids[0] != 0x02)
            return diagnosticMessages(request, unit, kLine, false);
        if (pids.size() != 1 || !unit.answersVin)
            return {};
        // On CAN the VIN comes as one message, 49 02 01 plus the VIN, and format() splits it into
        // frames.
        if (!kLine)
            return {QByteArray::fromHex("490201") + options.car.vin};
        // The K-line carries the VIN in numbered messages of four bytes, zero-filled in front.
        const QByteArray padded = QByteArray(3, '\0') + options.car.vin;
        QByteArrayList messages;
        // A 17-byte VIN padded to 20 bytes gives five messages numbered 1 to 5.
        for (qsizetype i = 0; i * 4 < padded.size(); ++i)
            messages += QByteArray::fromHex("4902") + char(i + 1) + padded.mid(i * 4, 4);
        return messages;
    }
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
    case 0x0A:
        return diagnosticMessages(request, unit, kLine, options.faults.refuseClear);
    default:
        return {};
    }
}

QByteArray Adapter::hexBytes(QByteArrayView bytes) const
{
    QByteArray text;
    for (const char c : bytes) {
        text += QByteArray(1, c).toHex().toUpper();
        // The chip ends every byte with a space, the last one too.
        if (settings.spaces)
            text += ' ';
    }
    return text;
}

Adapter::Lines Adapter::format(const QByteArrayList &messages, const ControlUnit &unit) const
{
    const Bus bus = options.car.bus;
    const QByteArray space = settings.spaces ? " " : "";
    Lines lines;
    if (!isCan(bus)) {
        for (const QByteArray &message : messages) {
            if (!settings.headers) {
                lines += hexBytes(message);
                continue;
            }
            // A K-line frame starts with a three-byte header: 48 6B on ISO 9141, otherwise a
            // format byte holding the length and then F1. The unit id follows, and the frame ends
            // with the byte sum modulo 256.
            QByteArray frame = bus == Bus::Iso9141
                                   ? QByteArray::fromHex("486B")
                                   : QByteArray(1, char(0x80 | message.size())) + char(0xF1);
            frame += char(unit.responseId) + message;
            quint8 checksum = 0;
            for (const char c : frame)
                checksum = quint8(checksum + quint8(c));
            lines += hexBytes(frame + char(checksum));
        }
        return lines;
    }

    QByteArray id;
    if (bus == Bus::Can11) {
        // An 11-bit id prints as its hex digits with no padding, such as 7E8.
        id = hexDigit(int(unit.responseId)) + space;
    } else {
        QByteArray raw;
        // A 29-bit id goes out as four bytes, high byte first.
        for (int shift = 24; shift >= 0; shift -= 8)
            raw += char((unit.responseId >> shift) & 0xFF);
        id = hexBytes(raw);
    }
    for (const QByteArray &message : messages) {
        // Messages of up to 7 bytes fit in a single frame whose first byte is the length.
        if (message.size() <= 7) {
            lines += settings.headers ? id + hexBytes(char(message.size()) + message)
                                      : hexBytes(message);
            continue;
        }
        // ISO 15765-2 segmentation: a first frame with the length and six bytes, then
        // consecutive frames of seven bytes numbered 1 to F and round again, the last padded.
        const qsizetype length = message.size();
        // A 20-byte message gives the first frame 10 14 with bytes 0-5, then frame 21 with bytes
        // 6-12 and frame 22 with bytes 13-19, which needs no padding.
        QByteArrayList frames{QByteArray(1, char(0x10 | (length >> 8))) + char(length & 0xFF) +
                              message.left(6)};
        for (qsizetype at = 6, seq = 1; at < length; at += 7, ++seq) {
            QByteArray data = message.mid(at, 7);
            data.append(7 - data.size(), canPadding);
            frames += char(0x20 | (seq & 0xF)) + data;
        }
        // Without headers the length prints as three hex digits, 014 for 20. Each frame then
        // prints as its index and a colon, without the frame's leading bytes: two from the first
        // frame, one from the rest.
        if (!settings.headers)
            lines += hexDigit(int(length)).rightJustified(3, '0');
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (settings.headers)
                lines += id + hexBytes(frames[i]);
            else
                lines += hexDigit(int(i & 0xF)) + ':' + space + hexBytes(frames[i].mid(i ? 1 : 2));
        }
    }
    return lines;
}

void Adapter::handleRequest(const QByteArray &command, qint64 now)
{
    QByteArray hex = command;
    // An odd digit at the end tells how many answers to wait for: the chip returns once they
    // came, and shows no more than that.
    std::optional<int> count;
    // Only odd lengths of 3 or more carry a count, so "010C1" gives count 1; a trailing 0 is
    // dropped without setting a count.
    if (hex.size() % 2 == 1 && hex.size() >= 3 && !options.refuseCounts) {
        if (const int digit = int(hex.right(1).toUInt(nullptr, 16)); digit > 0)
            count = digit;
        hex.chop(1);
    }
    const QByteArray request = QByteArray::fromHex(hex);
    // A length that is still odd means the count was refused or the request was too short; more
    // than seven bytes is refused too.
    if (hex.size() % 2 == 1 || !allHex(hex) || request.size() > 7) {
        answer({"?"}, now);
        return;
    }
    // Only valid requests are counted, and the error faults below work from this counter.
    ++obdRequests;
    if (!firstRequestMs)
        firstRequestMs = now;

    qint64 due = now + requestDelay;
    Lines lines;
    if (!connected) {
        // An unconnected request also waits for the search: 40 + 120 = 160 ms on CAN, 120 + 1800 =
        // 1920 ms otherwise.
        due += requestDelay * (isCan(options.car.bus) ? 3 : 15);
        // SEARCHING... goes out at once, unless the automatic number already equals the car's
        // protocol.
        if (current.automatic && current.number != options.car.protocol)
            send("SEARCHING...\r", now);
        if (const auto failure = connect()) {
            answer(*failure, due);
            return;
        }
        // Manual K-line protocols print the bus init before the data.
        if (!current.automatic && isKLineProtocol(current.number))
            lines += "BUS INIT: ...OK";
    }
    if (!scripted.empty()) {
        const QByteArray text = scripted.front();
        scripted.pop_front();
        if (!text.isEmpty()) {
            answer({text}, due);
            return;
        }
    }
    for (const Faults::Error &error : options.faults.errors) {
        // An error set for every 5 requests hits requests 5, 10 and 15 instead of the data; the
        // first matching entry wins.
        if (obdRequests % error.every == 0) {
            answer({error.text}, due);
            return;
        }
    }

    const double seconds = double(now - bootMs) / 1000;
    const qsizetype before = lines.size();
    for (ControlUnit &unit : options.car.units) {
        if (!addressed(unit))
            continue;
        findFaults(unit, seconds);
        const QByteArrayList messages = messagesFor(request, unit, seconds);
        lines += format(messages, unit);
        // An answer that is a bare 0x44 means the clear succeeded, so the unit's stored codes go.
        if (messages == QByteArrayList{QByteArray(1, char(0x44))})
            clearDiagnostics(unit);
    }
    // The count limits only lines from the units; lines added before them, such as BUS INIT, are
    // not counted.
    if (count && *count > 0 && lines.size() - before > *count)
        lines.resize(before + *count);
    if (!options.answerWait) {
        if (lines.size() == before)
            lines += "NO DATA";
        answer(lines, due, true);
        return;
    }
    // The timer runs from the request: an answer later than it is never heard, and after the
    // last answer it runs again, unless the count has come.
    const qint64 timer = settings.timerMs;
    // When the request delay is longer than the timer, the answer is never heard: NO DATA comes
    // when the timer runs out, and BUS INIT stays.
    if (lines.size() == before || requestDelay > timer) {
        lines.resize(before);
        lines += "NO DATA";
        answer(lines, due - requestDelay + timer, true);
        return;
    }
    // Once the counted answers have all come, the prompt follows at once; otherwise it waits one
    // more timer length.
    answer(lines, due, true, count && lines.size() - before >= *count ? 0 : timer);
}

} // namespace elm327
