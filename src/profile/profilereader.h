#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace profile {

// The value of key in section of a profile text, read the way Windows reads profile files:
// CRLF or LF line ends; section and key names trimmed of blanks and compared case-insensitively
// (ASCII); the value trimmed of blanks and stripped of one pair of surrounding quotes (single or
// double); lines without '=' and lines starting with ';' ignored. Only the first section of that
// name is consulted, and in it the first line of that key wins.
std::optional<QByteArray> findValue(QByteArrayView contents, QByteArrayView section,
                                    QByteArrayView key);

// Whether the profile text has a "[section]" line, the name compared as findValue compares it.
bool hasSection(QByteArrayView contents, QByteArrayView section);

// Reads a profile file. It holds only the file's name: every read consults the file, so a file
// that changes or disappears between two reads is seen as it is at each. A file that is missing
// or cannot be read reads as empty.
class ProfileReader
{
public:
    explicit ProfileReader(QString fileName);

    const QString &fileName() const noexcept { return m_fileName; }

    bool sectionExists(QByteArrayView section) const;

    // The stored text when the key is present (even when empty), otherwise defaultValue.
    QByteArray readString(QByteArrayView section, QByteArrayView key,
                          QByteArrayView defaultValue) const;

    // A decimal integer, or hexadecimal when the text has three or more characters and starts
    // with "0x" or "0X". Missing or unreadable gives defaultValue.
    qint32 readInteger(QByteArrayView section, QByteArrayView key, qint32 defaultValue) const;

    // A decimal number written with the user's decimal separator. Missing, empty or unreadable
    // gives defaultValue.
    double readFloat(QByteArrayView section, QByteArrayView key, double defaultValue) const;

    // Read as an integer; any non-zero value is true.
    bool readBool(QByteArrayView section, QByteArrayView key, bool defaultValue) const;

private:
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;
    QByteArray contents() const;

    QString m_fileName;
};

} // namespace profile
