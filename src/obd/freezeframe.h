#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace obd {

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

// PID 03 in words: "closed loop" or, with a second fuel system, both.
QByteArray fuelSystemText(const QByteArray &pid03);

} // namespace obd
