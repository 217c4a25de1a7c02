/*
 * Converts OBD trouble codes between their two-byte and five-character forms, reads what a code's
 * bits say about its system, owner and group, and parses the answers ECUs give to code requests.
 * The top two bits pick the letter, the next two the digit after it, and the low twelve the last
 * three hex digits; troubleCodeFromText undoes troubleCodeText. answersByEcu groups a raw reply by
 * sender and drops the busy refusals of senders that answered later. troubleCodes then reads one
 * sender's messages and fails the whole list on the first message it cannot read.
 */
#include "troublecodes.h"

#include <array>

namespace obd {

namespace {

// Indexed by the top two bits of a code (0 to 3), so this order must match the order of
// CodeSystem, which codeStructure casts the same bits to.
constexpr std::array<char, 4> SystemLetters{'P', 'C', 'B', 'U'};

// The system groups of generic powertrain codes by their third character, for the P0 and P2
// ranges; empty where the range is reserved.
const std::array<const char *, 16> P0Groups{
    "fuel and air metering and auxiliary emission controls",
    "fuel and air metering",
    "fuel and air metering (injector circuit)",
    "ignition system or misfire",
    "auxiliary emission controls",
    "vehicle speed, idle control and auxiliary inputs",
    "computer and auxiliary outputs",
    "transmission",
    "transmission",
    "transmission",
    "hybrid propulsion",
    "hybrid propulsion",
    "hybrid propulsion",
    "",
    "",
    "",
};

// Laid out like P0Groups, one entry per third character, for P2 codes.
const std::array<const char *, 16> P2Groups{
    "fuel and air metering and auxiliary emission controls",
    "fuel and air metering and auxiliary emission controls",
    "fuel and air metering and auxiliary emission controls",
    "ignition system or misfire",
    "auxiliary emission controls",
    "auxiliary inputs",
    "computer and auxiliary outputs",
    "transmission",
    "",
    "fuel and air metering and auxiliary emission controls",
    "fuel and air metering and auxiliary emission controls",
    "",
    "",
    "",
    "",
    "",
};

// Only the first five third characters of U0 codes have a group, so codeStructure checks the index
// against this size before reading.
const std::array<const char *, 5> U0Groups{
    "network electrical", "network communication", "network communication",
    "network software",   "network data",
};

// -1 marks a character that is not hex, which troubleCodeFromText turns into no code.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Bytes as upper-case hex pairs split by spaces, for the problem texts; e.g. the bytes 43 01 03
// give "43 01 03".
QByteArray hexText(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex(' ').toUpper();
}

} // namespace

// E.g. 0xD2A5: the top bits 11 give 'U', the next 01 give '1', and 0x2A5 gives "2A5", so "U12A5";
// rightJustified pads 0x005 to "005".
QByteArray troubleCodeText(quint16 code)
{
    QByteArray text(1, SystemLetters[code >> 14]);
    text += char('0' + ((code >> 12) & 0x3));
    text += QByteArray::number(code & 0x0FFF, 16).toUpper().rightJustified(3, '0');
    return text;
}

std::optional<quint16> troubleCodeFromText(QByteArrayView text)
{
    if (text.size() != 5)
        return std::nullopt;
    // Only the letter is case-folded here; the hex digits take either case through hexValue, and
    // the second character must be 0 to 3 because it has only two bits.
    const char letter = char(QChar::toUpper(char32_t(text[0])));
    const auto system = std::find(SystemLetters.begin(), SystemLetters.end(), letter);
    if (system == SystemLetters.end() || text[1] < '0' || text[1] > '3')
        return std::nullopt;
    // E.g. "B1A2F": B is index 2, giving 0x8000, and 1 adds 0x1000; the loop then puts A, 2 and F
    // at shifts 8, 4 and 0, giving 0x9A2F.
    quint16 code = quint16((system - SystemLetters.begin()) << 14 | (text[1] - '0') << 12);
    for (int i = 2; i < 5; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        code |= quint16(digit << (4 * (4 - i)));
    }
    return code;
}

// The owner digit and the third character come straight from the bits; a group is set only for P0,
// P2 and U0 codes. E.g. 0x3400 has owner 3 and third 4, so it is generic but gets no group.
CodeStructure codeStructure(quint16 code)
{
    CodeStructure structure;
    structure.system = CodeSystem(code >> 14);
    const int owner = (code >> 12) & 0x3;
    const int third = (code >> 8) & 0xF;
    if (structure.system == CodeSystem::Powertrain) {
        // P1 and P30 to P33 are the maker's; P34 to P3F the standard's again.
        structure.generic = owner == 0 || owner == 2 || (owner == 3 && third >= 4);
        // The third character is 0 to F, always inside the 16-entry tables; reserved entries leave
        // an empty group.
        if (owner == 0)
            structure.group = P0Groups[size_t(third)];
        else if (owner == 2)
            structure.group = P2Groups[size_t(third)];
    } else {
        // B, C and U: 0 and 3 are the standard's, 1 and 2 the maker's.
        structure.generic = owner == 0 || owner == 3;
        if (structure.system == CodeSystem::Network && owner == 0 &&
            size_t(third) < U0Groups.size())
            structure.group = U0Groups[size_t(third)];
    }
    return structure;
}

QByteArray systemName(CodeSystem system)
{
    switch (system) {
    case CodeSystem::Powertrain:
        return "powertrain";
    case CodeSystem::Chassis:
        return "chassis";
    case CodeSystem::Body:
        return "body";
    case CodeSystem::Network:
        return "network";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an int.
    return {};
}

std::optional<NegativeResponse> negativeResponse(QByteArrayView message)
{
    // A refusal needs 7F, the service and the reason; a 7F message shorter than that is not
    // treated as a refusal.
    if (message.size() < 3 || quint8(message[0]) != 0x7F)
        return std::nullopt;
    return NegativeResponse{quint8(message[1]), quint8(message[2])};
}

QByteArray negativeResponseText(quint8 reason)
{
    QByteArray text;
    switch (reason) {
    case 0x10:
        text = "general reject";
        break;
    case 0x11:
        text = "service not supported";
        break;
    case 0x12:
        text = "sub-function not supported or invalid format";
        break;
    case 0x21:
        text = "busy, repeat request";
        break;
    case 0x22:
        text = "conditions not correct";
        break;
    case 0x31:
        text = "request out of range";
        break;
    case 0x78:
        text = "response pending";
        break;
    default:
        text = "unlisted reason";
        break;
    }
    // The reason in two upper-case hex digits; e.g. 0x05 gives "unlisted reason (05)".
    return text + " (" + QByteArray::number(reason, 16).toUpper().rightJustified(2, '0') + ')';
}

QList<EcuAnswers> answersByEcu(const QList<EcuMessage> &messages)
{
    QList<EcuAnswers> answers;
    for (const EcuMessage &message : messages) {
        auto found = std::find_if(answers.begin(), answers.end(),
                                  [&](const EcuAnswers &a) { return a.ecu == message.ecu; });
        if (found == answers.end()) {
            answers.append({message.ecu, {}});
            // The new entry is the last one; the iterator is taken after append, since append can
            // move the elements.
            found = answers.end() - 1;
        }
        found->messages.append(message.bytes);
    }
    for (EcuAnswers &answer : answers) {
        const auto pending = [](const QByteArray &bytes) {
            const std::optional<NegativeResponse> refusal = negativeResponse(bytes);
            return refusal && refusal->reason == 0x78;
        };
        // Busy refusals are dropped only when the ECU sent something else too; an ECU that only
        // said busy keeps them, so troubleCodes reports it as refused rather than as giving no
        // answer.
        if (!std::all_of(answer.messages.begin(), answer.messages.end(), pending))
            answer.messages.removeIf(pending);
    }
    return answers;
}

CodeList troubleCodes(quint8 mode, const QList<QByteArray> &messages, bool can)
{
    // The service byte of a positive answer is the request mode plus 0x40; e.g. mode 0x03 expects
    // 0x43.
    const quint8 positive = quint8(mode + 0x40);
    CodeList list;
    // Every failure also drops codes gathered from earlier messages, so the list either has all
    // the codes or a problem and none.
    const auto fail = [&](const QByteArray &problem) {
        list.codes.clear();
        list.problem = problem;
        return list;
    };
    if (messages.isEmpty())
        return fail("no answer");
    for (const QByteArray &message : messages) {
        // A refusal of another service falls through and fails below as an answer not to this
        // request.
        if (const std::optional<NegativeResponse> refusal = negativeResponse(message);
            refusal && refusal->service == mode)
            return fail("refused: " + negativeResponseText(refusal->reason));
        if (message.isEmpty() || quint8(message[0]) != positive)
            return fail("an answer that is not to this request: " + hexText(message));
        qsizetype first = 1;
        if (can) {
            if (message.size() < 2)
                return fail("a short answer: " + hexText(message));
            const int count = quint8(message[1]);
            // E.g. 43 02 01 03 01 71: count 2 needs 2 + 2·2 = 6 bytes, and gives codes 0x0103 and
            // 0x0171.
            if (message.size() != 2 + 2 * count)
                return fail("an answer of " + QByteArray::number(message.size() - 2) +
                            " code bytes for " + QByteArray::number(count) +
                            " codes: " + hexText(message));
            first = 2;
        } else if (message.size() < 3 || message.size() % 2 == 0) {
            return fail("an answer cut in the middle of a code: " + hexText(message));
        }
        for (qsizetype at = first; at + 1 < message.size(); at += 2) {
            const quint16 code = quint16(quint8(message[at]) << 8 | quint8(message[at + 1]));
            // 0000 fills the unused places; it is no code.
            if (code != 0)
                list.codes.append(code);
        }
    }
    return list;
}

} // namespace obd
