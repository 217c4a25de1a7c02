#pragma once

#include "j1979.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace hostcli {

// One PID of a freeze frame as the car sent it.
struct FreezeFrameItem
{
    quint8 pid = 0;
    QByteArray data;
};

// The PIDs in one ECU's answers to a Mode 02 request for the frame: "42 PID FRAME data", as
// many as were asked for. Nothing when an answer does not read or is for another frame; the
// problem says why.
std::optional<QList<FreezeFrameItem>> freezeFrameItems(const QList<QByteArray> &messages,
                                                       quint8 frame, QByteArray &problem);

// How many data bytes the PID has in a freeze frame; 0 when this tool does not know.
int freezeFrameDataBytes(quint8 pid);

// The code that stored the frame, from PID 02; nothing when no frame is stored (0000).
std::optional<quint16> freezeFrameCode(const QByteArray &pid02);

// A freeze frame value as it is shown: decoded by the same table as the live data, or, for the
// fuel system's state, in words.
struct FrameValue
{
    quint8 pid = 0;
    QByteArray name; // with the unit: "Engine Speed RPM"
    std::optional<double> value;
    QByteArray text; // for values in words, and for PIDs this tool does not decode (hex)
    int decimals = 0;
};

QList<FrameValue> freezeFrameValues(const QList<FreezeFrameItem> &items,
                                    const ObdPresentation &presentation);

// PID 03 in words: "closed loop" or, with a second fuel system, both.
QByteArray fuelSystemText(const QByteArray &pid03);

} // namespace hostcli
