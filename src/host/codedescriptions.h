#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>

#include <optional>

namespace hostcli {

// The user's own words for trouble codes, from a text file in UTF-8, one code a line: the
// five-character code, blanks, the description ("P0301  misfire in cylinder 1, see the coil").
// Blank lines and lines starting with '#' are skipped.
using CodeDescriptions = QMap<quint16, QByteArray>;

// Nothing when a line does not read or gives a code twice; the error names the line.
std::optional<CodeDescriptions> parseCodeDescriptions(QByteArrayView text, QByteArray &error);

} // namespace hostcli
