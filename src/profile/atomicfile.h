#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace profile {

// A file that could not be written or removed; the message names the file and the reason.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at path with one holding exactly contents: the bytes go to a new file in the
// same directory, which is flushed to disk and then renamed over path, and the directory is
// flushed too. A crash or power cut at any moment leaves either the old file or the new one. On
// failure the old file is untouched, the new one is removed, and FileError is thrown. The new
// file keeps the old one's permissions. When path is a symbolic link, the file it points to is
// replaced and the link stays.
void replaceFile(const QString &path, QByteArrayView contents);

// Removes the file at path, durably; a missing file is not an error. When path is a symbolic
// link, the file it points to is removed and the link stays, as replaceFile keeps it.
void removeFile(const QString &path);

} // namespace profile
