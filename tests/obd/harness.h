#pragma once

#include "emulatedport.h"
#include "pidpoller.h"

#include <QByteArray>
#include <QByteArrayList>

#include <algorithm>
#include <optional>

// The car of the OBD tests: a PID of each kind the host shows, the data fixed.
inline const std::map<quint8, QByteArray> &testCarPids()
{
    static const std::map<quint8, QByteArray> pids{
        {0x04, QByteArray::fromHex("33")},       {0x05, QByteArray::fromHex("82")},
        {0x0C, QByteArray::fromHex("1AF8")},     {0x0D, QByteArray::fromHex("64")},
        {0x0E, QByteArray::fromHex("9C")},       {0x0F, QByteArray::fromHex("46")},
        {0x10, QByteArray::fromHex("0A0B")},     {0x11, QByteArray::fromHex("80")},
        {0x14, QByteArray::fromHex("5AFF")},     {0x24, QByteArray::fromHex("80001000")},
        {0x2F, QByteArray::fromHex("80")},       {0x42, QByteArray::fromHex("3714")},
        {0xA4, QByteArray::fromHex("02300FA0")},
    };
    return pids;
}

// The emulator's adapter and the test car on an in-memory port at /dev/ttyUSB0, on a fake
// clock: options and settings are changed before port() or the first start.
struct PortHarness
{
    PortHarness() : options(emulatedCar(elm327::Bus::Can11, testCarPids()))
    {
        settings.port = "/dev/ttyUSB0";
        settings.duration = 10;
    }

    EmulatedPort &port()
    {
        if (!port_)
            port_.emplace(clock, options);
        return *port_;
    }

    obd::LinkOpener linkOpener() { return opener ? opener : port().opener(); }

    // The PIDs asked for in each OBD request after the set-up, the count of answers left out.
    QList<QList<quint8>> requests()
    {
        QList<QList<quint8>> asked;
        for (QByteArray command : port().commands) {
            if (command.size() % 2 == 1)
                command.chop(1);
            if (command.startsWith("01") && command != "0100" && command.size() > 2) {
                QList<quint8> pids;
                for (const char byte : QByteArray::fromHex(command.mid(2)))
                    pids.append(quint8(byte));
                asked.append(pids);
            }
        }
        return asked;
    }

    qsizetype noticesContaining(const QByteArray &text) const
    {
        return std::count_if(notices.begin(), notices.end(),
                             [&](const QByteArray &notice) { return notice.contains(text); });
    }

    FakeClock clock;
    elm327::AdapterOptions options;
    obd::PollerSettings settings;
    obd::LinkOpener opener;
    QByteArrayList notices;

private:
    std::optional<EmulatedPort> port_;
};
