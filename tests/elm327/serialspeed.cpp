// The adapter's serial line: the time bytes take at its speed, what a client at another speed
// reads, and AT BRD, by which a client asks for a faster one, with the handshake of the ELM327 data
// sheet.
#include "adapter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace elm327 {

bool sameSpeed(int a, int b)
{
    return std::abs(a - b) * 100 <= 3 * std::max(a, b);
}

QByteArray garbled(QByteArrayView bytes)
{
    QByteArray noise;
    for (const char c : bytes)
        noise.append(char(0x80 | ((c ^ 0x5A) & 0x7F)));
    return noise;
}

QByteArray Adapter::takeOutput(qint64 nowMs, int clientBaud)
{
    QByteArray due;
    while (!output.empty() && output.front().due <= nowMs) {
        const Chunk &chunk = output.front();
        if (!lostAt(chunk.baud))
            due += options.baud && clientBaud && !sameSpeed(chunk.baud, clientBaud)
                       ? garbled(chunk.bytes)
                       : chunk.bytes;
        output.pop_front();
    }
    return due;
}

void Adapter::send(const QByteArray &text, qint64 due)
{
    QByteArray bytes = text;
    if (settings.linefeeds)
        bytes.replace("\r", "\r\n");
    const int at = baudAt(due);
    // The bytes follow each other over the line and are there once the last is through.
    if (options.baud) {
        outputFreeUs = std::max(due * 1000, outputFreeUs) + lineTimeUs(bytes.size(), at);
        due = (outputFreeUs + 999) / 1000;
    }
    if (!output.empty())
        due = std::max(due, output.back().due);
    output.push_back({due, bytes, at});
}

int Adapter::baudAt(qint64 nowMs) const
{
    if (!baudChange)
        return baud;
    return nowMs >= baudChange->switchAt && nowMs <= baudChange->giveUpAt ? baudChange->to
                                                                          : baudChange->from;
}

bool Adapter::lostAt(int at) const
{
    return options.baudSwitch == BaudSwitch::Breaks && at != powerOnBaud();
}

qint64 Adapter::lineTimeUs(qsizetype bytes, int at) const
{
    // A start bit, eight data bits and a stop bit.
    return qint64(bytes) * 10 * 1000000 / at;
}

qint64 Adapter::arrival(qint64 now, int clientBaud)
{
    if (!options.baud)
        return now;
    inputFreeUs =
        std::max(now * 1000, inputFreeUs) + lineTimeUs(1, clientBaud ? clientBaud : baudAt(now));
    return (inputFreeUs + 999) / 1000;
}

void Adapter::handleBaudRate(const QByteArray &command, qint64 now)
{
    const QByteArray argument = command.mid(3);
    bool hex = argument.size() == 2;
    const int value = hex ? int(argument.toUInt(&hex, 16)) : 0;
    if (command.startsWith("BRT") && hex) {
        // In steps of 5 ms; 00 is the longest, 256 steps.
        settings.handshakeMs = (value == 0 ? 256 : value) * 5;
        answer({"OK"}, now);
        return;
    }
    if (!command.startsWith("BRD") || !hex || value == 0 ||
        options.baudSwitch == BaudSwitch::Refused) {
        answer({"?"}, now);
        return;
    }
    // "OK" without a prompt at the old speed, then the new speed; after a wait for the client
    // to follow, the identity at the new speed, and a wait for the client's return.
    send("OK\r", now);
    const qint64 switchAt = output.back().due;
    // Until the identity is out, the wait for the return has no end yet.
    baudChange = BaudChange{baud, 4000000 / value, switchAt, 0, switchAt + 60000};
    send(options.id + '\r', switchAt + settings.handshakeMs);
    baudChange->identitySentAt = output.back().due;
    baudChange->giveUpAt = baudChange->identitySentAt + settings.handshakeMs;
    // A bare return from now on answers the handshake, and never repeats it.
    lastCommand.clear();
}

bool Adapter::handshake(char c, qint64 now)
{
    if (baudChange && now > baudChange->giveUpAt) {
        baud = baudChange->from;
        baudChange.reset();
    }
    if (!baudChange)
        return false;
    // Only a return that came through at the new speed, after the identity, counts.
    if (c == '\r' && now >= baudChange->identitySentAt) {
        baud = baudChange->to;
        baudChange.reset();
        answer({"OK"}, now);
    }
    return true;
}

} // namespace elm327
