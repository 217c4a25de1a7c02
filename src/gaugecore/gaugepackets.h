#pragma once

#include "debuglog.h"
#include "gaugetarget.h"
#include "hostpacket.h"
#include "instrumentages.h"

#include <QByteArrayList>
#include <QObject>

namespace gaugecore {

using displaycore::DebugLog;

// The dashboard's packet log: the packet handling empties it past 5000 lines, or past 4 MiB, as
// lines alone do not bound it (a packet may be 1 MiB long, and 5000 such lines would be
// gigabytes). It starts with the title of its window and an empty line.
class PacketLog : public DebugLog
{
public:
    static constexpr Policy Bounds{5000, 4 * 1024 * 1024, Policy::Overflow::EmptiedByOwner};

    PacketLog();
};

// The dashboard's handling of host packets: DATA items move the instruments their keys name
// through the table, every packet is listed in the debug log, and the result tells the host how
// the last complete item fared.
class GaugePacketHandler : public QObject
{
    Q_OBJECT
public:
    // Item indexes are 8-bit: a packet of more fields is refused.
    static constexpr int MaxFields = 256;

    // Values are read with the decimal separator the user's locale had at start. Throws
    // std::logic_error when the table leaves an instrument or label unbound.
    GaugePacketHandler(const InstrumentTable &instruments, DebugLog &log);
    GaugePacketHandler(const InstrumentTable &instruments, DebugLog &log, char decimalSeparator);

    // 1 for INIT and for a DATA packet whose last complete item was read, -1 when that item
    // was unreadable, 0 for everything else and for packets refused with a range error.
    qint32 handle(const hostlink::HostPacket &packet);
    // A private message of a host: its status (hostlink::HostStatus) is answered 1 when it could
    // be read and shows through hostStatus; every other message is answered 0.
    qint32 handleMessage(quint32 message, QByteArrayView text);

    InstrumentAges &ages() { return ages_; }
    const InstrumentAges &ages() const { return ages_; }

signals:
    // A packet refused with a range error: the application's error report, a message box the
    // user has to close, goes here while the packet is being handled.
    void rangeError(const QString &message);
    // The host's status came: the line to show, and the ages may have changed.
    void hostStatus(const QString &line);

private:
    void refuse();

    const InstrumentTable &instruments_;
    DebugLog &log_;
    char decimalSeparator_;
    QByteArrayList PacketFields;
    InstrumentAges ages_;
};

} // namespace gaugecore
