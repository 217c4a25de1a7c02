/*
 * Formats texts and numbers for messages: quoting, shortening to 40 bytes, escaping device bytes,
 * CSV cells and rounding. quotedShort chains shortened into quoted; the others stand alone.
 */
#include "messagetext.h"

#include <cmath>

namespace hosttext {

namespace {

constexpr qsizetype Shown = 40;

} // namespace

QByteArray quoted(QByteArrayView text)
{
    return '\'' + text.toByteArray() + '\'';
}

QByteArray shortened(QByteArrayView text)
{
    // Up to 43 bytes are kept whole, since cutting at 40 and adding "..." would not make them
    // shorter.
    if (text.size() <= Shown + 3)
        return text.toByteArray();
    qsizetype cut = Shown;
    qsizetype start = cut;
    // Steps back over at most three UTF-8 continuation bytes; if byte 40 continues a character
    // begun at byte 39, cut becomes 39 and that whole character is dropped.
    while (start > cut - 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0)
        cut = start;
    return text.first(cut).toByteArray() + "...";
}

QByteArray quotedShort(QByteArrayView text)
{
    return quoted(shortened(text));
}

QByteArray quotedBytes(QByteArrayView text)
{
    const QByteArray line = text.toByteArray().simplified();
    QByteArray shown;
    for (const char c : line.left(Shown)) {
        if (c >= ' ' && c <= '~')
            shown += c;
        else
            shown += "\\x" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
    }
    if (line.size() > Shown)
        shown += "...";
    return quoted(shown);
}

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    // -0.004 rounded to 2 decimals gives -0, which compares equal to 0 and is returned as 0.
    return rounded == 0 ? 0 : rounded;
}

QByteArray csvCell(QByteArrayView text)
{
    const bool plain = !text.contains(',') && !text.contains('"') && !text.contains('\n') &&
                       !text.contains('\r') && !text.startsWith(' ') && !text.endsWith(' ');
    if (plain)
        return text.toByteArray();
    QByteArray cell = text.toByteArray();
    cell.replace('"', "\"\"");
    return '"' + cell + '"';
}

} // namespace hosttext
