/*
 * Reads Mode 09 answers into text items. payload checks the framing and joins the data bytes,
 * vehicleInfo cuts them into items of the type's size, takes off the NUL fill and refuses anything
 * not printable, and supportedInfoTypes collects the bitmap answers to 0900. Every failure leaves
 * a problem text and no items. itemSize decides which types can be read at all: a type it gives 0
 * for is reported as no answer.
 */
#include "vehicleinfo.h"

#include "j1979.h"

#include <algorithm>
#include <map>

namespace obd {

namespace {

// Answers to Mode 09 start with 0x49, the mode plus 0x40.
constexpr quint8 Positive = 0x49;

int itemSize(quint8 infoType)
{
    switch (infoType) {
    case InfoVin:
        return 17;
    case InfoCalibrationIds:
        return 16;
    case InfoEcuName:
        return 20;
    default:
        return 0;
    }
}

// Every type but VIN and calibration ID is named ECU name; vehicleInfo only reads the three types
// itemSize knows.
QByteArray typeName(quint8 infoType)
{
    switch (infoType) {
    case InfoVin:
        return "VIN";
    case InfoCalibrationIds:
        return "calibration ID";
    default:
        return "ECU name";
    }
}

// NUL bytes come off only at the ends; a NUL inside stays and makes printable fail.
QByteArray withoutFill(QByteArray text)
{
    while (text.startsWith('\0'))
        text.remove(0, 1);
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}

// An empty item, such as a field of NUL bytes only, counts as unreadable.
bool printable(const QByteArray &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// The bytes of the answers put together, or a problem.
std::optional<QByteArray> payload(quint8 infoType, const QList<QByteArray> &messages, bool can,
                                  QByteArray &problem)
{
    const auto wrong = [&](const QByteArray &message) {
        problem = "an answer that does not read: " + message.toHex(' ').toUpper();
        return std::nullopt;
    };
    if (can) {
        if (messages.size() != 1)
            return wrong(messages.join());
        const QByteArray &message = messages.first();
        if (message.size() < 4 || quint8(message[0]) != Positive || quint8(message[1]) != infoType)
            return wrong(message);
        const int count = quint8(message[2]);
        const int size = itemSize(infoType);
        // Some cars put the VIN in a longer, NUL-filled field.
        const bool fits = infoType == InfoVin ? count == 1 && message.size() - 3 >= size
                                              : message.size() - 3 == qsizetype(count) * size;
        if (!fits)
            return wrong(message);
        return message.mid(3);
    }
    // The map sorts the parts by number whatever order they came in; a repeated number makes
    // emplace fail, and with it the answer.
    std::map<int, QByteArray> numbered;
    for (const QByteArray &message : messages) {
        if (message.size() != 7 || quint8(message[0]) != Positive ||
            quint8(message[1]) != infoType ||
            !numbered.emplace(quint8(message[2]), message.mid(3)).second)
            return wrong(message);
    }
    QByteArray bytes;
    int expected = 1;
    // Numbers must run 1, 2, 3 without a gap; e.g. parts 1, 2 and 4 report part 3 missing, and
    // parts 2 and 3 report part 1.
    for (const auto &[number, part] : numbered) {
        if (number != expected) {
            problem = "part " + QByteArray::number(expected) + " of the answer is missing";
            return std::nullopt;
        }
        ++expected;
        bytes += part;
    }
    return bytes;
}

} // namespace

InfoItems vehicleInfo(quint8 infoType, const QList<QByteArray> &messages, bool can)
{
    InfoItems info;
    const int size = itemSize(infoType);
    if (messages.isEmpty() || size == 0) {
        info.problem = "no answer";
        return info;
    }
    const std::optional<QByteArray> bytes = payload(infoType, messages, can, info.problem);
    if (!bytes)
        return info;
    QByteArrayList items;
    if (infoType == InfoVin) {
        items.append(withoutFill(*bytes));
        // The VIN field can be longer than 17 on CAN, so the length is checked only after the fill
        // is off.
        if (items.first().size() != size) {
            info.problem = "a VIN of " + QByteArray::number(items.first().size()) +
                           " characters: " + bytes->toHex(' ').toUpper();
            return info;
        }
    } else {
        // Older-bus parts come four bytes at a time, so e.g. a calibration ID takes four parts and
        // an ECU name five; bytes left over make the answer unreadable.
        if (bytes->size() % size != 0 || bytes->isEmpty()) {
            info.problem = "an answer that does not read: " + bytes->toHex(' ').toUpper();
            return info;
        }
        for (qsizetype at = 0; at < bytes->size(); at += size) {
            const QByteArray item = bytes->mid(at, size);
            // An ECU name is an acronym of up to four characters, '-', and a name of fifteen,
            // each filled up on its own.
            if (infoType == InfoEcuName && item[4] == '-')
                items.append(withoutFill(item.left(4)) + '-' + withoutFill(item.mid(5)));
            else
                items.append(withoutFill(item));
        }
    }
    // One unreadable item fails the whole answer, so either every item is shown or none.
    for (const QByteArray &item : items) {
        if (!printable(item)) {
            info.problem = "an unreadable " + typeName(infoType) + ": " + item.toHex(' ').toUpper();
            return info;
        }
    }
    info.items = items;
    return info;
}

QList<quint8> supportedInfoTypes(const QList<QByteArray> &messages)
{
    QList<quint8> types;
    for (const QByteArray &message : messages) {
        // Messages that are not 49 00 with four bitmap bytes are skipped, not treated as a
        // failure; types from several messages are merged without repeats, in the order first
        // seen.
        if (message.size() < 6 || quint8(message[0]) != Positive || message[1] != 0)
            continue;
        for (const quint8 type : j1979SupportedPids(0, QByteArrayView(message).sliced(2, 4))) {
            if (!types.contains(type))
                types.append(type);
        }
    }
    return types;
}

} // namespace obd
