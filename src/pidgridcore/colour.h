#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace pidgrid {

// A colour as the host's tools store it: red in the low byte, then green, then blue.
using Colour = quint32;

// Reads "rrggbb" (two hexadecimal digits each). Throws hosttext::ConversionError when a pair is
// missing or not hexadecimal.
Colour HexToColor(QByteArrayView text);

} // namespace pidgrid
