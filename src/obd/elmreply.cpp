/*
 * Turns the text an ELM327-class adapter prints before its prompt into an ElmReply. elmLines
 * splits the text into kept lines. parseElmReply separates hex data lines from the adapter's own
 * text, which it classifies through the KnownTexts table. The data lines go to one of three
 * readers chosen by ElmFraming: canMessages rebuilds each sender's ISO-TP message through Assembly
 * and addCanFrame, and the other two read one message per line. When a reader returns nothing, the
 * kind stays Unreadable.
 */
#include "elmreply.h"

#include <QMap>

#include <algorithm>
#include <array>

namespace obd {

namespace {

// Drops only spaces and tabs, so "41 0C 1A F8" becomes "410C1AF8" and spaced and unspaced output
// parse alike.
QByteArray withoutBlanks(QByteArrayView line)
{
    QByteArray compact;
    compact.reserve(line.size());
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            compact += c;
    }
    return compact;
}

// Holds for an empty view as well, so a frame line such as "0:" with nothing after the colon still
// counts as data.
bool isHex(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

struct KnownText
{
    const char *text;
    ElmReply::Kind kind;
};

// The adapter's messages. "BUS INIT: ...ERROR" and its kin end with ERROR in any spelling.
constexpr std::array KnownTexts{
    KnownText{"NO DATA", ElmReply::Kind::NoData},
    KnownText{"UNABLE TO CONNECT", ElmReply::Kind::UnableToConnect},
    KnownText{"LV RESET", ElmReply::Kind::Restarted},
    KnownText{"ELM327", ElmReply::Kind::Restarted},
    KnownText{"?", ElmReply::Kind::Error},
    KnownText{"STOPPED", ElmReply::Kind::Error},
    KnownText{"BUFFER FULL", ElmReply::Kind::Error},
    KnownText{"BUS BUSY", ElmReply::Kind::Error},
    KnownText{"ACT ALERT", ElmReply::Kind::Error},
    KnownText{"ERR", ElmReply::Kind::Error},
};

// Prefixes are tried in table order on the upper-cased line, and the first match wins. "CAN ERROR"
// matches no prefix but contains ERROR, so it is an Error; a line that matches nothing gives
// nullopt, which parseElmReply turns into Unreadable.
std::optional<ElmReply::Kind> knownKind(const QByteArray &line)
{
    const QByteArray upper = line.toUpper();
    for (const KnownText &known : KnownTexts) {
        if (upper.startsWith(known.text))
            return known.kind;
    }
    if (upper.endsWith("ERROR") || upper.contains("ERROR"))
        return ElmReply::Kind::Error;
    return std::nullopt;
}

// ISO-TP on CAN: frames of one sender put together.
struct Assembly
{
    QByteArray bytes;
    int expected = -1;
};

bool addCanFrame(Assembly &assembly, const QByteArray &frame)
{
    if (frame.isEmpty())
        return false;
    const quint8 pci = quint8(frame[0]);
    switch (pci >> 4) {
    case 0: { // single frame
        // The low nibble is the payload length. For "03 41 0D 32" the length is 3, the bytes are
        // 41 0D 32, and any padding after them is cut off by mid.
        const int length = pci & 0x0F;
        if (length == 0 || frame.size() < 1 + length)
            return false;
        assembly.bytes += frame.mid(1, length);
        // The bytes are appended, not assigned, so two single frames from one sender join into one
        // message whose expected length covers both.
        assembly.expected = int(assembly.bytes.size());
        return true;
    }
    case 1: // first frame: twelve bits of length
        if (frame.size() < 2)
            return false;
        // For "10 14 49 02 ..." the expected length is 0x014 = 20. The six bytes after the two PCI
        // bytes replace whatever this sender had collected before.
        assembly.expected = ((pci & 0x0F) << 8) | quint8(frame[1]);
        assembly.bytes = frame.mid(2);
        return true;
    case 2: // consecutive frame
        if (assembly.expected < 0)
            return false;
        // Everything after the PCI byte is appended, padding included, and canMessages cuts the
        // surplus with left(expected).
        assembly.bytes += frame.mid(1);
        return true;
    case 3: // flow control, from the tester's side
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArrayList elmLines(QByteArrayView text, QByteArrayView command)
{
    const QByteArray echo = withoutBlanks(command).toUpper();
    QByteArrayList lines;
    QByteArray line;
    const auto flush = [&] {
        QByteArray trimmed = line.trimmed();
        line.clear();
        if (trimmed.isEmpty() || trimmed.toUpper().startsWith("SEARCHING"))
            return;
        const QByteArray upper = trimmed.toUpper();
        // Only the first kept line can be the echo. It is compared without blanks and in upper
        // case, so "01 0c" is dropped as the echo of "010C".
        if (lines.isEmpty() && !echo.isEmpty() && withoutBlanks(upper) == echo)
            return;
        // A successful "BUS INIT: ...OK" is dropped, while "BUS INIT: ...ERROR" is kept so that
        // knownKind can see it.
        if (upper.startsWith("BUS INIT") && upper.endsWith("OK"))
            return;
        lines.append(trimmed);
    };
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            flush();
        else if (c != '\0')
            line += c;
    }
    // Catches a last line that ends without CR or LF.
    flush();
    return lines;
}

std::optional<QList<EcuMessage>> messagesWithoutHeaders(const QByteArrayList &lines, bool can)
{
    QList<EcuMessage> messages;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.contains(':'))
            return std::nullopt; // a frame without its length line: out of step
        // A line of at most three digits followed by a "0:" line is the hex length of a
        // multi-frame answer, as in "014", "0:490201...", "1:...".
        const bool lengthLine =
            can && line.size() <= 3 && i + 1 < lines.size() && lines[i + 1].startsWith("0:");
        if (!lengthLine) {
            if (line.size() % 2 != 0)
                return std::nullopt;
            messages.append({{}, QByteArray::fromHex(line)});
            continue;
        }
        const int length = line.toInt(nullptr, 16);
        QByteArray bytes;
        int expectedIndex = 0;
        while (i + 1 < lines.size() && lines[i + 1].contains(':')) {
            const QByteArray &frame = lines[++i];
            const qsizetype colon = frame.indexOf(':');
            // The frame numbers must run 0, 1, ... and wrap after F, which is why the index is
            // masked with 0x0F.
            if (frame.left(colon).toInt(nullptr, 16) != (expectedIndex & 0x0F) ||
                (frame.size() - colon - 1) % 2 != 0)
                return std::nullopt;
            ++expectedIndex;
            bytes += QByteArray::fromHex(frame.mid(colon + 1));
        }
        // A message with fewer bytes than announced gives nothing; padding beyond the length is
        // cut off.
        if (bytes.size() < length)
            return std::nullopt;
        messages.append({{}, bytes.left(length)});
    }
    return messages;
}

std::optional<QList<EcuMessage>> canMessages(const QByteArrayList &lines)
{
    QList<QByteArray> senders;
    QMap<QByteArray, Assembly> assemblies;
    for (const QByteArray &line : lines) {
        if (line.contains(':'))
            return std::nullopt;
        // 11-bit identifiers print as three hex digits, 29-bit ones as eight.
        const qsizetype headerSize = line.size() % 2 ? 3 : 8;
        if (line.size() <= headerSize)
            return std::nullopt;
        const QByteArray header = line.left(headerSize).toUpper();
        // The senders list keeps the order of first appearance, which the QMap alone would lose by
        // sorting the headers.
        if (!senders.contains(header))
            senders.append(header);
        if (!addCanFrame(assemblies[header], QByteArray::fromHex(line.mid(headerSize))))
            return std::nullopt;
    }
    QList<EcuMessage> messages;
    for (const QByteArray &sender : senders) {
        const Assembly &assembly = assemblies[sender];
        // A sender whose collected bytes fall short of its expected length is still missing
        // frames, and this fails the whole answer.
        if (assembly.bytes.size() < assembly.expected)
            return std::nullopt;
        messages.append({sender, assembly.bytes.left(assembly.expected)});
    }
    return messages;
}

std::optional<QList<EcuMessage>> kLineMessages(const QByteArrayList &lines)
{
    QList<EcuMessage> messages;
    for (const QByteArray &line : lines) {
        const QByteArray bytes = QByteArray::fromHex(line);
        if (line.contains(':') || line.size() % 2 != 0 || bytes.size() < 5)
            return std::nullopt;
        // For "486B10410D32xx" the ECU is "10", the sender byte, and the data is bytes 3 to size-2
        // (41 0D 32), dropping the three header bytes and the checksum. Five bytes is the least
        // that holds a header, one data byte and a checksum.
        messages.append({line.mid(4, 2).toUpper(), bytes.mid(3, bytes.size() - 4)});
    }
    return messages;
}

ElmReply parseElmReply(QByteArrayView text, QByteArrayView command, const ElmFraming &framing)
{
    ElmReply reply;
    QByteArrayList dataLines;
    std::optional<ElmReply::Kind> said;
    for (const QByteArray &line : elmLines(text, command)) {
        QByteArray compact = withoutBlanks(line);
        const qsizetype colon = compact.indexOf(':');
        // A frame number is one or two hex digits before the colon.
        const bool frameNumber = colon > 0 && colon <= 2 && isHex(compact.left(colon));
        if (isHex(frameNumber ? compact.mid(colon + 1) : compact)) {
            dataLines.append(compact);
            continue;
        }
        if (!reply.text.isEmpty())
            reply.text += ' ';
        reply.text += line;
        // A message with data ahead of it ("<DATA ERROR", "<RX ERROR") spoils the answer.
        const std::optional<ElmReply::Kind> kind = knownKind(line);
        // Any text that is neither data nor a known message makes the whole reply Unreadable, even
        // when data also came.
        if (!kind) {
            reply.kind = ElmReply::Kind::Unreadable;
            return reply;
        }
        // NoData never replaces an earlier kind, but any other kind replaces whatever came before
        // it. So "NO DATA" followed by "CAN ERROR" gives Error.
        if (!said || *kind != ElmReply::Kind::NoData)
            said = kind;
    }
    // A "NO DATA" alongside data lines gives way to the data; every other message kind wins even
    // over data.
    if (said && (*said != ElmReply::Kind::NoData || dataLines.isEmpty())) {
        reply.kind = *said;
        return reply;
    }
    // With no lines at all, the reply keeps its default kind, Unreadable, and empty text.
    if (dataLines.isEmpty())
        return reply;
    const std::optional<QList<EcuMessage>> messages =
        !framing.headers ? messagesWithoutHeaders(dataLines, framing.can)
        : framing.can    ? canMessages(dataLines)
                         : kLineMessages(dataLines);
    if (messages) {
        reply.kind = ElmReply::Kind::Data;
        reply.messages = *messages;
    }
    return reply;
}

} // namespace obd
