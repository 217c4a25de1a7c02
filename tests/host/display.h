#pragma once

#include "hostpacket.h"
#include "server.h"

#include <QByteArrayList>
#include <QList>

// A display program's endpoint that answers every packet with 1 and keeps what it got. It is
// served by the test's event loop.
struct Display
{
    explicit Display(hostlink::Program program)
    {
        server.setPacketHandler([this](const hostlink::HostPacket &packet) {
            packets.append(packet);
            return 1;
        });
        server.listen(program);
    }
    QByteArrayList dataTexts() const
    {
        QByteArrayList texts;
        for (const hostlink::HostPacket &packet : packets) {
            if (packet.type == hostlink::ptData)
                texts.append(packet.text);
        }
        return texts;
    }
    hostlink::Server server;
    QList<hostlink::HostPacket> packets;
};
