/*
 * Splits, trims and decodes 8-bit texts. SplitDelimited cuts the text at its first NUL, then walks
 * it once with a single position: field, blanks, an optional delimiter, blanks again. Trim and
 * displayText stand alone.
 */
#include "fields.h"

#include <QString>
#include <QStringDecoder>

namespace hosttext {

namespace {

bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Codes 1 to 32 only; NUL is left out because SplitDelimited has already cut the text there.
    return u >= 1 && u <= 32;
}

} // namespace

// For a; "b""c" ; the fields are a, b"c and an empty last one: the doubled quote becomes one, the
// blanks around delimiters are skipped, and a delimiter that is the final byte adds an empty
// field.
QByteArrayList SplitDelimited(QByteArrayView text, char delimiter, char quote)
{
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text = text.first(nul);

    QByteArrayList fields;
    const qsizetype end = text.size();
    qsizetype pos = 0;
    auto skipBlanks = [&] {
        while (pos < end && isBlank(text[pos]))
            ++pos;
    };

    skipBlanks();
    while (pos < end) {
        QByteArray field;
        if (text[pos] == quote) {
            ++pos;
            while (pos < end) {
                if (text[pos] == quote) {
                    if (pos + 1 < end && text[pos + 1] == quote) {
                        field += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += text[pos++];
            }
        } else {
            const qsizetype start = pos;
            while (pos < end && !isBlank(text[pos]) && text[pos] != delimiter)
                ++pos;
            field = text.sliced(start, pos - start).toByteArray();
        }
        fields.append(field);

        skipBlanks();
        if (pos < end && text[pos] == delimiter) {
            if (pos == end - 1)
                fields.append(QByteArray());
            ++pos;
            skipBlanks();
        }
    }
    return fields;
}

QByteArray Trim(QByteArrayView text)
{
    return trimmedBy(text, [](char c) { return static_cast<unsigned char>(c) <= 32; })
        .toByteArray();
}

QString displayText(QByteArrayView text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(text);
    // On invalid UTF-8 the whole text is read again as Latin-1, where each byte maps to one
    // character.
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text);
}

} // namespace hosttext
