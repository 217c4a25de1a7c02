/*
 * Converts between the host's Colour, with red in the low byte, and Qt's QColor; alpha is neither
 * read nor kept.
 */
#pragma once

#include "colour.h"

#include <QColor>

namespace pidgrid {

inline QColor toQColor(Colour colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

inline Colour fromQColor(const QColor &colour)
{
    return Colour(colour.red()) | Colour(colour.green()) << 8 | Colour(colour.blue()) << 16;
}

} // namespace pidgrid
