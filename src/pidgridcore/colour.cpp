/*
 * Reads a six-digit hexadecimal colour text into the host's Colour, converting each two-character
 * pair by prefixing "$" for the host integer conversion.
 */
#include "colour.h"

#include "conversions.h"

#include <QByteArray>

namespace pidgrid {

Colour HexToColor(QByteArrayView text)
{
    auto component = [text](qsizetype first) {
        QByteArray digits("$");
        if (first < text.size())
            digits += text.sliced(first, qMin<qsizetype>(2, text.size() - first));
        return Colour(hosttext::StrToInt(digits));
    };
    // Pair weights 1, 256 and 65536: "0000FF" gives 255 × 65536 = 16711680, which is blue.
    return component(0) + 256 * component(2) + 65536 * component(4);
}

} // namespace pidgrid
