#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

namespace profile {

// Builds a whole profile file in memory, then puts it in place in one step. The bytes are what
// writing the same keys one by one into an empty file with the Windows profile API gives: a
// "[section]" line when a section is first written, then "key=value" lines in the order the keys
// were first written, every line ending in CRLF. Writing a key again replaces its value in place.
// Section and key names are matched as ProfileReader matches them (trimmed, ASCII case ignored)
// and written as given the first time; values are written byte for byte.
class ProfileWriter
{
public:
    // Throw std::invalid_argument for a section, key or value that would not read back as
    // written: a line break anywhere, or a key holding '=' or starting with ';' or '['.
    void writeString(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void writeInteger(QByteArrayView section, QByteArrayView key, qint32 value);
    // General format, at most 15 significant digits, the user's decimal separator.
    void writeFloat(QByteArrayView section, QByteArrayView key, double value);
    // "1" or "0".
    void writeBool(QByteArrayView section, QByteArrayView key, bool value);

    // Throws std::invalid_argument as the writes do, without writing: for a caller that has to
    // know before it starts a section whether all of it can be written.
    static void checkWritable(QByteArrayView section, QByteArrayView key, QByteArrayView value);

    bool isEmpty() const noexcept { return sections_.empty(); }

    // The file's bytes.
    QByteArray contents() const;

    // Replaces the file at path with contents() so that a crash or power cut leaves either the
    // old file or the new one, never a mix; with nothing written, removes the file. Throws
    // FileError (atomicfile.h) and leaves any old file as it was when this fails.
    void commit(const QString &path) const;

private:
    struct Section
    {
        QByteArray name;
        std::vector<std::pair<QByteArray, QByteArray>> keys;
    };

    std::vector<Section> sections_;
};

} // namespace profile
