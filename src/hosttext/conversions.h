#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

namespace hosttext {

// A host text that is not a number of the kind asked for.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A number that does not fit where it has to go.
class RangeError : public std::runtime_error
{
public:
    RangeError() : std::runtime_error("Range check error") {}
};

// Optional leading spaces, an optional sign, then decimal digits, or '$' and hexadecimal
// digits (up to 32 bits, taken as their two's-complement value). Nothing may follow.
qint32 StrToInt(QByteArrayView text);

// A decimal number with an optional exponent, written with the given decimal separator.
// Blanks around the number are allowed.
double StrToFloat(QByteArrayView text, char decimalSeparator);
double StrToFloat(QByteArrayView text);

// General format: the shortest of at most 15 significant digits, fixed notation unless the
// number is below 0.00001 or has more than 15 digits before the point.
QByteArray FloatToStr(double value, char decimalSeparator);
QByteArray FloatToStr(double value);

// Rounds to the nearest integer, halves to the even neighbour.
qint32 RoundToInt32(double value);
qint64 RoundToInt64(double value);

// The decimal separator of the user's locale.
char localeDecimalSeparator();

} // namespace hosttext
