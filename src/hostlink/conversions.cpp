/*
 * Converts between text and numbers. Integers may carry leading spaces, a sign and a '$'
 * hexadecimal form. Floats use a decimal separator the caller chooses, and are written back with
 * at most 15 significant digits. Doubles can also be rounded to 32- or 64-bit integers with range
 * checks. Bad text throws ConversionError quoting the input, and rounding out of range throws
 * RangeError. The overloads without a separator use localeDecimalSeparator, which falls back to
 * '.' when the locale's point is not a single ASCII character.
 */
#include "conversions.h"

#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace hostlink {

namespace {

// Returns -1 for any character that is not a hexadecimal digit, which the caller treats as invalid
// text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[noreturn]] void notAnInteger(QByteArrayView text)
{
    throw ConversionError("'" + text.toByteArray().toStdString() + "' is not a valid integer value");
}

[[noreturn]] void notAFloat(QByteArrayView text)
{
    throw ConversionError("'" + text.toByteArray().toStdString() +
                          "' is not a valid floating point value");
}

} // namespace

// Only leading spaces are skipped; a trailing space is an invalid character.
qint32 StrToInt(QByteArrayView text)
{
    qsizetype pos = 0;
    const qsizetype end = text.size();
    while (pos < end && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Empty text, spaces only, or a sign with nothing after it are all rejected here.
    if (pos == end)
        notAnInteger(text);

    qint64 magnitude = 0;
    if (text[pos] == '$') {
        ++pos;
        if (pos == end)
            notAnInteger(text);
        for (; pos < end; ++pos) {
            const int digit = hexDigit(text[pos]);
            if (digit < 0)
                notAnInteger(text);
            magnitude = magnitude * 16 + digit;
            // Hex takes up to 32 bits and keeps the bit pattern: "$FFFFFFFF" and "-$1" both give
            // -1, since 0u - 1 is 0xFFFFFFFF.
            if (magnitude > 0xFFFFFFFFLL)
                notAnInteger(text);
        }
        const auto bits = static_cast<quint32>(magnitude);
        const auto value = static_cast<qint32>(negative ? 0u - bits : bits);
        return value;
    }

    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            notAnInteger(text);
        magnitude = magnitude * 10 + (c - '0');
        // The decimal magnitude may reach 2^31 so that "-2147483648" parses; "2147483648" passes
        // here and is refused after the sign is applied.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            notAnInteger(text);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint32>::max())
        notAnInteger(text);
    return static_cast<qint32>(value);
}

// Digits may come before the separator, after it or both, so ".5" and "5." parse but a lone
// separator does not.
double StrToFloat(QByteArrayView text, char decimalSeparator)
{
    qsizetype pos = 0;
    qsizetype end = text.size();
    while (pos < end && text[pos] == ' ')
        ++pos;
    while (end > pos && text[end - 1] == ' ')
        --end;

    // Rebuilt in the C locale's form so that strtod reads it the same under any locale.
    std::string number;
    if (pos < end && (text[pos] == '+' || text[pos] == '-'))
        number += text[pos++];
    int digits = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
        number += text[pos++];
        ++digits;
    }
    // Only the given separator is accepted: with ',' the text "1.5" stops at '.' and is refused by
    // the end check.
    if (pos < end && text[pos] == decimalSeparator) {
        number += '.';
        ++pos;
        while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
            number += text[pos++];
            ++digits;
        }
    }
    if (digits == 0)
        notAFloat(text);
    if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
        number += 'e';
        ++pos;
        if (pos < end && (text[pos] == '+' || text[pos] == '-'))
            number += text[pos++];
        int exponentDigits = 0;
        while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
            number += text[pos++];
            ++exponentDigits;
        }
        // An exponent marker needs at least one digit, so "1e" and "1e+" are refused.
        if (exponentDigits == 0)
            notAFloat(text);
    }
    if (pos != end)
        notAFloat(text);

    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    // An exponent too large for a double, such as "1e999", makes strtod return infinity, which is
    // refused.
    if (!std::isfinite(value))
        notAFloat(text);
    return value;
}

double StrToFloat(QByteArrayView text)
{
    return StrToFloat(text, localeDecimalSeparator());
}

// Zero, including negative zero since -0 == 0, becomes "0"; NaN and the infinities get fixed
// words.
QByteArray FloatToStr(double value, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";

    constexpr int precision = 15;
    char buffer[64];
    // %.*e with 14 decimals yields 15 significant digits, rounded by snprintf; the digits and
    // exponent are then taken out of that text.
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
    // buffer holds [-]d.dddddddddddddde[+-]x
    const std::string scientific(buffer);
    const auto ePos = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const bool negative = scientific[0] == '-';
    std::string digitsText;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            digitsText += scientific[i];
    }
    while (digitsText.size() > 1 && digitsText.back() == '0')
        digitsText.pop_back();

    QByteArray out;
    if (negative)
        out += '-';
    // Scientific form is used from 1e15 upward and below 1e-5 in magnitude; for example 1.5e20
    // gives digits "15" and exponent 20, written "1.5E20".
    if (exponent >= precision || std::fabs(value) < 1e-5) {
        out += digitsText[0];
        if (digitsText.size() > 1) {
            out += decimalSeparator;
            out += QByteArray::fromStdString(digitsText.substr(1));
        }
        out += 'E';
        out += QByteArray::number(exponent);
        return out;
    }
    // Example: 0.00123 has exponent -3 and digits "123", written "0" + separator + "00" + "123".
    if (exponent < 0) {
        out += '0';
        out += decimalSeparator;
        out += QByteArray(-exponent - 1, '0');
        out += QByteArray::fromStdString(digitsText);
        return out;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    // Example: 1000 has digits "1" and exponent 3, so three zeros are padded; 123.45 has digits
    // "12345" and splits after three digits into "123.45".
    if (digitsText.size() <= integerDigits) {
        out += QByteArray::fromStdString(digitsText);
        out += QByteArray(qsizetype(integerDigits - digitsText.size()), '0');
    } else {
        out += QByteArray::fromStdString(digitsText.substr(0, integerDigits));
        out += decimalSeparator;
        out += QByteArray::fromStdString(digitsText.substr(integerDigits));
    }
    return out;
}

QByteArray FloatToStr(double value)
{
    return FloatToStr(value, localeDecimalSeparator());
}

qint32 RoundToInt32(double value)
{
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    const double rounded = std::nearbyint(value);
    // The negated test also throws for NaN, which fails both comparisons.
    if (!(rounded >= std::numeric_limits<qint32>::min() &&
          rounded <= std::numeric_limits<qint32>::max()))
        throw RangeError();
    return static_cast<qint32>(rounded);
}

qint64 RoundToInt64(double value)
{
    const double rounded = std::nearbyint(value);
    // 2^63 is the first double beyond the range; -2^63 is exact and fits.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throw RangeError();
    return static_cast<qint64>(rounded);
}

char localeDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 128)
        return point.at(0).toLatin1();
    return '.';
}

} // namespace hostlink
