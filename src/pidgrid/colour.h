#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QtGlobal>

namespace pidgrid {

// A colour as the host's tools store it: red in the low byte, then green, then blue.
using Colour = quint32;

// Reads "rrggbb" (two hexadecimal digits each). Throws hosttext::ConversionError when a pair is
// missing or not hexadecimal.
Colour HexToColor(QByteArrayView text);

inline QColor toQColor(Colour colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

inline Colour fromQColor(const QColor &colour)
{
    return Colour(colour.red()) | Colour(colour.green()) << 8 | Colour(colour.blue()) << 16;
}

} // namespace pidgrid
