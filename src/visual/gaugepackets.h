#pragma once

#include "debuglog.h"
#include "gaugetarget.h"
#include "hostpacket.h"

#include <QByteArrayList>

namespace visual {

// The dashboard's handling of host packets: DATA items move the instruments whose keys they
// name, every packet is listed in the debug log, and the result tells the host how the last
// complete item fared.
class GaugePacketHandler
{
public:
    // Item indexes are 8-bit: a packet of more fields is refused.
    static constexpr int MaxFields = 256;

    // Values are read with the decimal separator the user's locale had at start.
    GaugePacketHandler(GaugePanel &panel, DebugLog &log);
    GaugePacketHandler(GaugePanel &panel, DebugLog &log, char decimalSeparator);

    // 1 for INIT and for a DATA packet whose last complete item was read, -1 when that item
    // was unreadable, 0 for everything else and for packets refused with a range error.
    qint32 handle(const hostlink::HostPacket &packet);

private:
    void feed(QByteArrayView name, double value);
    void rangeError();

    GaugePanel &panel_;
    DebugLog &log_;
    char decimalSeparator_;
    QByteArrayList PacketFields;
};

} // namespace visual
