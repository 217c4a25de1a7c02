#pragma once

#include <QByteArrayView>

// Fuzz inputs hold several packets separated by NUL bytes: takes the next one off the front.
inline QByteArrayView takePacket(QByteArrayView &input)
{
    qsizetype end = input.indexOf('\0');
    if (end < 0)
        end = input.size();
    const QByteArrayView packet = input.first(end);
    input = end < input.size() ? input.sliced(end + 1) : QByteArrayView();
    return packet;
}
