#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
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

// The typed reads of a profile, made from the text of a key's value.
class ProfileValues
{
public:
    virtual ~ProfileValues() = default;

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

protected:
    // The text of the key, when it is present.
    virtual std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const = 0;
};

// Reads a profile file. It holds only the file's name: every read consults the file, so a file
// that changes or disappears between two reads is seen as it is at each. A file that is missing
// or cannot be read reads as empty.
class ProfileReader : public ProfileValues
{
public:
    explicit ProfileReader(QString fileName);

    const QString &fileName() const noexcept { return fileName_; }

    bool sectionExists(QByteArrayView section) const;

protected:
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const override;

private:
    QByteArray contents() const;

    QString fileName_;
};

// Some sections of a profile file, read in one pass when the snapshot is made; the file is not
// consulted again. Of each section asked for, the first of that name, every key's first value is
// kept, as findValue would find it; any other section reads as missing. A reader that consults
// the file at every read costs the file's size per value: a large file read for many keys takes
// seconds. A file that is missing or cannot be read reads as empty.
class ProfileSnapshot : public ProfileValues
{
public:
    ProfileSnapshot(const QString &fileName, const QByteArrayList &sections);
    // The snapshot of a profile text.
    static ProfileSnapshot fromContents(QByteArrayView contents, const QByteArrayList &sections);

    const QString &fileName() const noexcept { return fileName_; }

protected:
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const override;

private:
    ProfileSnapshot() = default;
    void take(QByteArrayView contents, const QByteArrayList &sections);

    QString fileName_;
    // Section and key names trimmed and in ASCII lower case.
    QHash<QByteArray, QHash<QByteArray, QByteArray>> sections_;
};

} // namespace profile
