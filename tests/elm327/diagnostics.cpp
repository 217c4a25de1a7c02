/*
 * Builds a control unit's answers to the OBD diagnostic modes 02, 03, 04, 07, 09 and 0A, and
 * changes its fault state over time. diagnosticMessages reads the mode from the request's first
 * byte and passes the rest to helpers that lay out code lists, freeze-frame data or vehicle
 * information. The kLine flag picks the framing: CAN carries a count and everything in one
 * message, while the older buses use three-code messages and numbered four-byte parts. findFaults
 * turns a delayed fault into a stored code once its time has come. clearDiagnostics resets the
 * codes, the MIL, the freeze code and the readiness bytes.
 */
#include "car.h"

namespace elm327 {

namespace {

// Big-endian, as on the wire: code 0x0133 gives the bytes 01 33.
QByteArray codeBytes(quint16 code)
{
    QByteArray bytes;
    bytes.append(char(code >> 8));
    bytes.append(char(code & 0xFF));
    return bytes;
}

QByteArrayList codeMessages(quint8 positive, const std::vector<quint16> &codes, bool kLine)
{
    if (!kLine) {
        // CAN form: the positive reply byte, a count, then two bytes per code. For example, mode
        // 03 with stored {0x0133} gives 43 01 01 33.
        QByteArray message;
        message.append(char(positive));
        message.append(char(codes.size()));
        for (const quint16 code : codes)
            message += codeBytes(code);
        return {message};
    }
    // Three codes a message, the places left over 0000, and one message of fill for none.
    QByteArrayList messages;
    // The first == 0 test forces one pass when there are no codes. With four codes, first takes
    // the values 0 and 3, giving two messages; the second holds the fourth code and two zero
    // pairs.
    for (size_t first = 0; first == 0 || first < codes.size(); first += 3) {
        QByteArray message(1, char(positive));
        for (size_t i = first; i < first + 3; ++i)
            message += i < codes.size() ? codeBytes(codes[i]) : QByteArray(2, '\0');
        messages += message;
    }
    return messages;
}

// The pairs are (PID, frame number). There is no answer without a freeze frame, for empty or odd
// pairs, or for more than one pair on K-Line.
QByteArrayList freezeFrameMessages(const QByteArray &pairs, const Diagnostics &diagnostics,
                                   bool kLine)
{
    if (diagnostics.freezeFrame.empty() || pairs.isEmpty() || pairs.size() % 2 != 0 ||
        (kLine && pairs.size() > 2))
        return {};
    // A scratch unit whose PID set is the stored freeze-frame PIDs, so the bitmap PIDs are built
    // from this set rather than from the live unit's.
    ControlUnit frame;
    for (const auto &[pid, bytes] : diagnostics.freezeFrame)
        frame.pids.insert(pid);
    // PID 02 is added because the loop below always answers it with the freeze code.
    frame.pids.insert(0x02);
    // 0x42 is mode 02 plus 0x40, the positive-reply offset.
    QByteArray message(1, char(0x42));
    for (qsizetype at = 0; at < pairs.size(); at += 2) {
        const quint8 pid = quint8(pairs[at]);
        // Only frame 00 is answered; any other frame number is skipped.
        if (pairs[at + 1] != 0)
            continue;
        QByteArray data;
        if (isBitmapPid(pid) && answersBitmap(frame, pid))
            data = supportedBitmap(frame, pid);
        else if (pid == 0x02)
            data = codeBytes(diagnostics.freezeCode);
        else if (diagnostics.freezeCode != 0 && diagnostics.freezeFrame.contains(pid))
            data = diagnostics.freezeFrame.at(pid);
        if (!data.isEmpty())
            message += char(pid) + QByteArray(1, '\0') + data;
    }
    // A message still holding only the 0x42 byte means nothing matched, so there is no answer at
    // all.
    return message.size() > 1 ? QByteArrayList{message} : QByteArrayList{};
}

QByteArray filled(const QByteArray &text, int size)
{
    // Cut to size or padded with NUL bytes: "ABC" at size 4 gives 41 42 43 00.
    return text.left(size).leftJustified(size, '\0');
}

// CAN carries the items whole after their count; the older buses in numbered parts of four.
QByteArrayList infoMessages(quint8 type, const std::vector<QByteArray> &items, bool kLine)
{
    QByteArray bytes;
    for (const QByteArray &item : items)
        bytes += item;
    const QByteArray head = QByteArray(1, char(0x49)) + char(type);
    if (!kLine)
        return {head + char(items.size()) + bytes};
    QByteArrayList parts;
    for (qsizetype at = 0; at < bytes.size(); at += 4)
        parts += head + char(at / 4 + 1) + filled(bytes.mid(at, 4), 4);
    return parts;
}

QByteArrayList vehicleInfoMessages(quint8 type, const ControlUnit &unit, bool kLine)
{
    const Diagnostics &d = unit.diagnostics;
    switch (type) {
    case 0x00: {
        quint32 bits = 0;
        for (const auto &[has, infoType] : {std::pair{unit.answersVin, 0x02},
                                            {!d.calibrationIds.empty(), 0x04},
                                            {!d.ecuName.isEmpty(), 0x0A}}) {
            if (has)
                bits |= 1u << (32 - infoType);
        }
        if (bits == 0)
            return {};
        QByteArray message = QByteArray::fromHex("4900");
        for (int shift = 24; shift >= 0; shift -= 8)
            message += char((bits >> shift) & 0xFF);
        return {message};
    }
    case 0x04: {
        if (d.calibrationIds.empty())
            return {};
        std::vector<QByteArray> items;
        for (const QByteArray &id : d.calibrationIds)
            items.push_back(filled(id, 16));
        return infoMessages(type, items, kLine);
    }
    case 0x0A: {
        if (d.ecuName.isEmpty())
            return {};
        const qsizetype dash = d.ecuName.indexOf('-');
        return infoMessages(
            type, {filled(d.ecuName.left(dash), 4) + '-' + filled(d.ecuName.mid(dash + 1), 15)},
            kLine);
    }
    default:
        return {};
    }
}

} // namespace

QByteArrayList diagnosticMessages(const QByteArray &request, const ControlUnit &unit, bool kLine,
                                  bool refuseClear)
{
    const quint8 mode = quint8(request[0]);
    const QByteArray rest = request.mid(1);
    const Diagnostics &d = unit.diagnostics;
    switch (mode) {
    case 0x02:
        return freezeFrameMessages(rest, d, kLine);
    case 0x03:
    case 0x07:
    case 0x0A: {
        // These modes take no parameters; any extra byte gets no answer.
        if (!rest.isEmpty())
            return {};
        const std::vector<quint16> &codes =
            mode == 0x03 ? d.stored : (mode == 0x07 ? d.pending : d.permanent);
        // The older buses have no Mode 0A.
        if (mode == 0x0A && kLine)
            return {};
        // For example, mode 07 is answered with 0x47.
        return codeMessages(quint8(mode + 0x40), codes, kLine);
    }
    case 0x04:
        if (!rest.isEmpty())
            return {};
        // With the engine running a unit may refuse: conditions not correct.
        return {refuseClear ? QByteArray::fromHex("7F0422") : QByteArray(1, char(0x44))};
    case 0x09:
        // Mode 09 needs exactly one info-type byte after the mode.
        return rest.size() == 1 ? vehicleInfoMessages(quint8(rest[0]), unit, kLine)
                                : QByteArrayList{};
    default:
        return {};
    }
}

void findFaults(ControlUnit &unit, double seconds)
{
    Diagnostics &d = unit.diagnostics;
    // The fault waits until the elapsed seconds reach its threshold. Resetting it afterwards means
    // it is stored once only, however often this is called.
    if (!d.lateFault || seconds < d.lateFault->afterSeconds)
        return;
    d.stored.push_back(d.lateFault->code);
    d.mil = true;
    d.lateFault.reset();
}

void clearDiagnostics(ControlUnit &unit)
{
    Diagnostics &d = unit.diagnostics;
    // Permanent codes and the freeze-frame data are left as they are.
    d.stored.clear();
    d.pending.clear();
    d.mil = false;
    d.freezeCode = 0;
    // Every supported monitor that is not continuous (byte C) must run again (byte D).
    for (QByteArray *bytes : {&d.readiness, &d.driveCycle}) {
        if (bytes->size() >= 3)
            (*bytes)[2] = (*bytes)[1];
    }
}

} // namespace elm327
