#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace obd {

// What an ELM327-class adapter prints as its answers look.
struct ElmFraming
{
    bool headers = false; // ATH1: every line starts with the sender's header
    bool can = true;      // ISO 15765-4: frames carry a PCI byte, long answers come in frames
};

// One answer of one ECU, its frames joined.
struct EcuMessage
{
    QByteArray ecu; // the header as hex ("7E8", "18DAF110", "10"); empty with headers off
    QByteArray bytes;
};

struct ElmReply
{
    enum class Kind {
        Data,
        NoData,          // "NO DATA": nobody answered
        UnableToConnect, // the protocol search found no car: mostly the ignition is off
        Error,           // the adapter's own error text: worth asking again
        Unreadable,      // text that is neither data nor a known message: line noise
        Restarted,       // the adapter has reset itself (a power dip, "LV RESET")
    };
    Kind kind = Kind::Unreadable;
    QByteArray text; // the adapter's lines that are not data: what it said
    QList<EcuMessage> messages;
};

// The lines of an answer, the text before the prompt, without blank lines, the echo of the
// command (clones echo even after ATE0) and the adapter's progress lines ("SEARCHING...").
QByteArrayList elmLines(QByteArrayView text, QByteArrayView command);

// Reads the answer to an OBD request: the adapter's own messages, then the data lines by the
// framing (see the readers below). What the bytes mean is not looked at.
ElmReply parseElmReply(QByteArrayView text, QByteArrayView command, const ElmFraming &framing);

// The readers of the data lines of an answer (blanks removed), one per framing; nothing when the
// lines do not hold whole messages.
// Headers off: each line is a message, and on CAN a long one comes as ELM prints it: its
// length, then "0:", "1:", ...
std::optional<QList<EcuMessage>> messagesWithoutHeaders(const QByteArrayList &lines, bool can);
// CAN with headers: each sender's ISO-TP single, first and consecutive frames put together.
std::optional<QList<EcuMessage>> canMessages(const QByteArrayList &lines);
// K-line with headers: three header bytes (priority, receiver, sender), the data, a checksum.
std::optional<QList<EcuMessage>> kLineMessages(const QByteArrayList &lines);

} // namespace obd
