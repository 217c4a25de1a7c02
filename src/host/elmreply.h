#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>

namespace hostcli {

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

// Reads the answer to an OBD request. With headers on, each ECU's frames are put together by
// its header (ISO-TP first and consecutive frames on CAN); with them off, each line is an
// answer, and a multi-frame answer comes as ELM prints it: its length, then "0:", "1:", ...
ElmReply parseElmReply(QByteArrayView text, QByteArrayView command, const ElmFraming &framing);

// The data of each Mode 01 PID in the messages, which may hold several PIDs each (as the
// answers to a request for several do). Sizes come from j1979DataBytes; a PID of unknown size
// ends its message. Where several ECUs give the same PID, the first by header wins.
QMap<quint8, QByteArray> mode01Data(const QList<EcuMessage> &messages);

} // namespace hostcli
