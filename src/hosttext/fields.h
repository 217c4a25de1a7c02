#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace hosttext {

// Splits a packet text into fields. A NUL byte ends the text; white space (codes 1 to 32)
// separates plain fields as the delimiter does; quoted fields may hold anything, with the
// quote character doubled inside.
QByteArrayList SplitDelimited(QByteArrayView text, char delimiter = ';', char quote = '"');

// Removes every character with a code from 0 to 32 from both ends: NUL and every control code,
// where QByteArray::trimmed() takes only white space.
QByteArray Trim(QByteArrayView text);

// text without the characters isBlank accepts at either end, for the formats whose blanks are
// not QByteArray::trimmed()'s white space.
template <typename IsBlank> QByteArrayView trimmedBy(QByteArrayView text, IsBlank isBlank)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// Host texts are 8-bit: UTF-8 when they are valid UTF-8, otherwise Windows-1252 (Latin-1).
QString displayText(QByteArrayView text);

} // namespace hosttext
