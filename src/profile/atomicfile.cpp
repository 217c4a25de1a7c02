#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

namespace {

[[noreturn]] void fail(const QString &path, const char *step, int error)
{
    throw FileError("cannot save " + QFile::encodeName(path).toStdString() + ": " + step + ": " +
                    std::generic_category().message(error));
}

// Makes a rename or removal in directory survive a power cut. File systems that cannot flush a
// directory say EINVAL; they order such updates themselves.
void syncDirectory(const QString &path, const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(path, "cannot open its directory to flush it", errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL)
        fail(path, "cannot flush its directory", error);
}

// The new file while it is being written: closed and removed unless it was renamed into place.
class TemporaryFile
{
public:
    TemporaryFile(const QString &path, const QByteArray &directory, const QString &fileName)
    {
        // A name of our own that no other writer picks; O_EXCL makes sure of it.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = directory + "/." + QFile::encodeName(fileName) + '.' +
                     QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
            m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                fail(path, "cannot create a new file beside it", errno);
        }
        if (m_fd < 0)
            fail(path, "cannot create a new file beside it", EEXIST);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_name.constData());
    }

    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }

    // close() reports write-back errors that write() did not, so it is checked, and the
    // descriptor is gone afterwards whatever it says.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void renamed() { m_renamed = true; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

void replaceFile(const QString &path, QByteArrayView contents)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray directory = QFile::encodeName(info.absolutePath());

    TemporaryFile file(path, directory, info.fileName());

    struct stat old;
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Keeping the old permissions is a courtesy: a file system that has no permissions
        // refuses this, and the file is still good.
        (void)::fchmod(file.fd(), old.st_mode & 07777);
    }

    const char *data = contents.data();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(file.fd(), data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path, "cannot write the new file", errno);
        }
        data += written;
        left -= written;
    }
    if (::fsync(file.fd()) != 0)
        fail(path, "cannot flush the new file", errno);
    if (file.close() != 0)
        fail(path, "cannot close the new file", errno);
    if (::rename(file.name().constData(), target.constData()) != 0)
        fail(path, "cannot put the new file in place", errno);
    file.renamed();
    syncDirectory(path, directory);
}

void removeFile(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (::unlink(target.constData()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        fail(path, "cannot remove it", errno);
    }
    syncDirectory(path, QFile::encodeName(info.absolutePath()));
}

} // namespace profile
