#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How messages show the text they are about, and how values are rounded for showing.
namespace hosttext {

// Between single quotes, as it is: 'now'.
QByteArray quoted(QByteArrayView text);

// Cut after 40 bytes with "..." (not inside a UTF-8 character): a cell or a line of a file,
// which may be long, as a message shows it.
QByteArray shortened(QByteArrayView text);

// Between single quotes, cut after 40 bytes with "..." (not inside a UTF-8 character): a cell
// or a line of a file, which may be long.
QByteArray quotedShort(QByteArrayView text);

// What a device said, between single quotes: one line, the bytes that are not printable ASCII
// as \xNN, cut after 40 bytes with "...".
QByteArray quotedBytes(QByteArrayView text);

// The value rounded to that many decimals, never "-0".
double roundedTo(double value, int decimals);

// A cell of a CSV file: between double quotes, inner ones doubled, when a reader would
// otherwise cut or trim it.
QByteArray csvCell(QByteArrayView text);

} // namespace hosttext
