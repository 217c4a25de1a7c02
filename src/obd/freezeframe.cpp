/*
 * Reads Mode 02 answers into freeze-frame items and puts two of their PIDs into words.
 * freezeFrameItems walks the "42 PID FRAME data" groups of each message, sizing each group with
 * freezeFrameDataBytes; that function handles PIDs 02 and 03 itself and defers every other PID to
 * j1979DataBytes. freezeFrameCode and fuelSystemText then interpret the data of PIDs 02 and 03. A
 * failure returns nullopt and writes the reason into the caller's problem string.
 */
#include "freezeframe.h"

#include "j1979.h"
#include "troublecodes.h"

namespace obd {

namespace {

constexpr quint8 Positive = 0x42;
constexpr quint8 CodePid = 0x02;
constexpr quint8 FuelSystemPid = 0x03;

// Names only the single-bit states; any other value, combinations included, prints as hex, for
// example "state 03".
QByteArray fuelSystemState(quint8 state)
{
    switch (state) {
    case 0x01:
        return "open loop, not yet warm";
    case 0x02:
        return "closed loop";
    case 0x04:
        return "open loop for the driving (full load or overrun)";
    case 0x08:
        return "open loop for a fault";
    case 0x10:
        return "closed loop with an oxygen sensor fault";
    default:
        return "state " + QByteArray::number(state, 16).toUpper().rightJustified(2, '0');
    }
}

} // namespace

int freezeFrameDataBytes(quint8 pid)
{
    // The j1979 table has no rows for PIDs 02 and 03, so their two-byte sizes are given here.
    if (pid == CodePid || pid == FuelSystemPid)
        return 2;
    return j1979DataBytes(pid);
}

std::optional<QList<FreezeFrameItem>> freezeFrameItems(const QList<QByteArray> &messages,
                                                       quint8 frame, QByteArray &problem)
{
    if (messages.isEmpty()) {
        problem = "no answer";
        return std::nullopt;
    }
    QList<FreezeFrameItem> items;
    for (const QByteArray &message : messages) {
        const auto wrong = [&](const QByteArray &why) {
            problem = why + ": " + message.toHex(' ').toUpper();
            return std::nullopt;
        };
        if (const std::optional<NegativeResponse> refusal = negativeResponse(message);
            refusal && refusal->service == 0x02) {
            problem = "refused: " + negativeResponseText(refusal->reason);
            return std::nullopt;
        }
        // Fewer than three bytes cannot hold 42, a PID and the frame number.
        if (message.size() < 3 || quint8(message[0]) != Positive)
            return wrong("an answer that is not to this request");
        qsizetype at = 1;
        // Each group is PID, frame number, data. For "42 0C 00 1A F8 0D 00 32", PID 0C takes 1A
        // F8, then PID 0D takes 32, ending at 8.
        while (at < message.size()) {
            if (at + 2 > message.size())
                return wrong("a short answer");
            const quint8 pid = quint8(message[at]);
            if (quint8(message[at + 1]) != frame)
                return wrong("an answer for another frame");
            const int size = freezeFrameDataBytes(pid);
            // A PID of a size this tool does not know can only be the last of its answer.
            const qsizetype end = size > 0 ? at + 2 + size : message.size();
            // The end equals at + 2 when an unknown PID is last and has no data bytes after its
            // frame number.
            if (end > message.size() || end == at + 2)
                return wrong("a short answer");
            items.append({pid, message.mid(at + 2, end - at - 2)});
            at = end;
        }
    }
    return items;
}

std::optional<quint16> freezeFrameCode(const QByteArray &pid02)
{
    if (pid02.size() < 2)
        return std::nullopt;
    // The code is big-endian: bytes 01 33 give 0x0133.
    const quint16 code = quint16(quint8(pid02[0]) << 8 | quint8(pid02[1]));
    return code == 0 ? std::nullopt : std::optional<quint16>(code);
}

QByteArray fuelSystemText(const QByteArray &pid03)
{
    if (pid03.isEmpty())
        return {};
    QByteArray text = fuelSystemState(quint8(pid03[0]));
    // A non-zero second byte is a second fuel system: 02 01 gives "system 1 closed loop, system 2
    // open loop, not yet warm".
    if (pid03.size() > 1 && pid03[1] != 0)
        text = "system 1 " + text + ", system 2 " + fuelSystemState(quint8(pid03[1]));
    return text;
}

} // namespace obd
