#pragma once

#include "fields.h"

#include <QByteArrayView>

namespace profile {

// Blanks around names and values in a profile line. Not '\n', unlike QByteArray::trimmed(): it
// ends the line, so a name asked for with a line break at an end matches no name in a file.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline QByteArrayView trimmedBlanks(QByteArrayView text)
{
    return hosttext::trimmedBy(text, isBlank);
}

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Section and key names: trimmed by the caller, compared without regard to ASCII case.
inline bool equalNamesIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace profile
