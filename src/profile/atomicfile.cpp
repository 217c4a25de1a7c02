#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace profile {

namespace {

[[noreturn]] void fail(const QString &path, const char *step, const std::string &reason)
{
    throw FileError("cannot save " + QFile::encodeName(path).toStdString() + ": " + step + ": " +
                    reason);
}

[[noreturn]] void fail(const QString &path, const char *step, int error)
{
    fail(path, step, std::generic_category().message(error));
}

[[noreturn]] void fail(const QString &path, const char *step, const QSaveFile &file)
{
    fail(path, step, file.errorString().toStdString());
}

// Makes a rename or removal in directory survive a power cut, which QSaveFile leaves to chance.
// File systems that cannot flush a directory say EINVAL; they order such updates themselves.
void syncDirectory(const QString &path, const QString &directory)
{
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(path, "cannot open its directory to flush it", errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL)
        fail(path, "cannot flush its directory", error);
}

} // namespace

void replaceFile(const QString &path, QByteArrayView contents)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, "cannot create a new file beside it", file);
    if (file.write(contents.data(), contents.size()) != contents.size() || !file.flush())
        fail(path, "cannot write the new file", file);
    // QSaveFile flushes the new file too but ignores a failure, and would then put a file in
    // place whose bytes may never reach the disk.
    if (::fsync(file.handle()) != 0)
        fail(path, "cannot flush the new file", errno);
    if (!file.commit())
        fail(path, "cannot put the new file in place", file);
    // The rename happened beside the file a symbolic link points to, if it is one.
    syncDirectory(path, QFileInfo(QFileInfo(target).canonicalFilePath()).absolutePath());
}

void removeFile(const QString &path)
{
    QFileInfo info(path);
    if (info.isSymLink()) {
        // A link that points nowhere has nothing left to remove.
        const QString pointedTo = info.canonicalFilePath();
        if (pointedTo.isEmpty())
            return;
        info = QFileInfo(pointedTo);
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (::unlink(target.constData()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        fail(path, "cannot remove it", errno);
    }
    syncDirectory(path, info.absolutePath());
}

} // namespace profile
