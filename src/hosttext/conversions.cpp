/*
 * Converts between numbers and the host's 8-bit number texts. StrToInt and StrToFloat scan the
 * text by hand and throw ConversionError on anything outside their grammar. StrToFloat copies the
 * accepted characters into the C form that std::from_chars reads, with '.' as the separator.
 * FloatToStr formats through std::to_chars and rearranges its scientific digits into fixed or 'E'
 * notation. The rounding functions throw RangeError rather than let a value wrap, and the
 * overloads without a separator take it from localeDecimalSeparator.
 */
#include "conversions.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace hosttext {

namespace {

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
    throw ConversionError("'" + text.toByteArray().toStdString() +
                          "' is not a valid integer value");
}

[[noreturn]] void notAFloat(QByteArrayView text)
{
    throw ConversionError("'" + text.toByteArray().toStdString() +
                          "' is not a valid floating point value");
}

} // namespace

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
            // The bound is checked after each digit, so magnitude never grows far past 32 bits,
            // and any longer run of hexadecimal digits fails.
            if (magnitude > 0xFFFFFFFFLL)
                notAnInteger(text);
        }
        const auto bits = static_cast<quint32>(magnitude);
        // A sign before '$' negates modulo 2^32: "-$1" gives 0xFFFFFFFF, read as -1, just as
        // "$FFFFFFFF" is.
        const auto value = static_cast<qint32>(negative ? 0u - bits : bits);
        return value;
    }

    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            notAnInteger(text);
        magnitude = magnitude * 10 + (c - '0');
        // One more than the largest qint32 is let through here so that "-2147483648" is accepted.
        // The check after the loop rejects that value when no minus came before it.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            notAnInteger(text);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint32>::max())
        notAnInteger(text);
    return static_cast<qint32>(value);
}

double StrToFloat(QByteArrayView text, char decimalSeparator)
{
    qsizetype pos = 0;
    qsizetype end = text.size();
    while (pos < end && text[pos] == ' ')
        ++pos;
    while (end > pos && text[end - 1] == ' ')
        --end;

    // Rebuilt in the C locale's form for from_chars, which reads the same under any locale;
    // numbers of usual length stay on the stack, since this runs for every item of every packet.
    QVarLengthArray<char, 64> number;
    bool negative = false;
    if (pos < end && text[pos] == '-') {
        negative = true;
        number.append(text[pos++]);
    } else if (pos < end && text[pos] == '+') {
        // A '+' is dropped, since from_chars takes no leading plus sign.
        ++pos;
    }
    // The power of ten of the first significant digit, for telling an underflow from an
    // overflow when the number is out of range.
    qint64 order = 0;
    bool significant = false;
    int digits = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
        significant = significant || text[pos] != '0';
        if (significant)
            ++order;
        number.append(text[pos++]);
        ++digits;
    }
    // order ends as the count of significant integer digits less one, so "123.4" gives 2. With no
    // significant integer digit, each fraction digit up to the first non-zero one lowers it, so
    // "0.001" gives -3.
    if (significant)
        --order;
    if (pos < end && text[pos] == decimalSeparator) {
        number.append('.');
        ++pos;
        while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
            if (!significant) {
                --order;
                significant = text[pos] != '0';
            }
            number.append(text[pos++]);
            ++digits;
        }
    }
    if (digits == 0)
        notAFloat(text);
    if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
        number.append('e');
        ++pos;
        bool negativeExponent = false;
        if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            number.append(text[pos++]);
        }
        qint64 exponent = 0;
        int exponentDigits = 0;
        while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
            // The cap keeps a very long exponent from overflowing order, and the capped value
            // still marks the number as far out of range.
            exponent = std::min<qint64>(exponent * 10 + (text[pos] - '0'), 1'000'000'000);
            number.append(text[pos++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            notAFloat(text);
        order += negativeExponent ? -exponent : exponent;
    }
    if (pos != end)
        notAFloat(text);

    double value = 0;
    const auto [stop, error] =
        std::from_chars(number.constData(), number.constData() + number.size(), value);
    // An out-of-range result with a negative order is an underflow. One with order zero or above
    // is an overflow, and it fails below like any other error.
    if (error == std::errc::result_out_of_range && order < 0)
        // Too small even for the smallest denormal: it reads as zero.
        return negative ? -0.0 : 0.0;
    if (error != std::errc() || stop != number.constData() + number.size() || !std::isfinite(value))
        notAFloat(text);
    return value;
}

double StrToFloat(QByteArrayView text)
{
    return StrToFloat(text, localeDecimalSeparator());
}

QByteArray FloatToStr(double value, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Zero, negative zero included, prints as a plain "0".
    if (value == 0)
        return "0";

    constexpr int precision = 15;
    char buffer[64];
    // Scientific form with 14 digits after the point gives 15 significant digits, rounded by
    // to_chars.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::scientific, precision - 1);
    // buffer holds [-]d.dddddddddddddde[+-]xx
    const std::string scientific(buffer, written.ptr);
    const auto ePos = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const bool negative = scientific[0] == '-';
    std::string digitsText;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            digitsText += scientific[i];
    }
    // Trailing zeros are removed: 1.5 leaves "15" out of "150000000000000".
    while (digitsText.size() > 1 && digitsText.back() == '0')
        digitsText.pop_back();

    QByteArray out;
    if (negative)
        out += '-';
    // The exponent is written without padding or a plus sign. With '.' as the separator, 1.5e20
    // gives "1.5E20" and 0.000001 gives "1E-6".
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
    // 0.00123 has exponent -3 and digits "123": two zeros follow "0.", and then the digits.
    if (exponent < 0) {
        out += '0';
        out += decimalSeparator;
        out += QByteArray(-exponent - 1, '0');
        out += QByteArray::fromStdString(digitsText);
        return out;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    // 1500 has digits "15" and four integer places, so it is padded with two zeros. 123.45 is
    // split after its first three digits.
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
    const double rounded = std::nearbyint(value);
    // The range test is negated so that NaN, which fails every comparison, is rejected too.
    // 2147483647.5 rounds to the even 2147483648 and fails.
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
    // A separator longer than one character or outside ASCII cannot be returned as a single char,
    // so '.' is used instead.
    if (point.size() == 1 && point.at(0).unicode() < 128)
        return point.at(0).toLatin1();
    return '.';
}

} // namespace hosttext
