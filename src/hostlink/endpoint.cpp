/*
 * Places and guards the local sockets. runtimeDirectory picks $XDG_RUNTIME_DIR/kavrogauges, or
 * kavrogauges in the cache location, and has ensurePrivateDirectory create it with mode 0700. That
 * check refuses the directory unless it is a real directory owned by this user with no group or
 * other bits. endpointPath joins the directory with the program's name and ".sock".
 * checkPeerIsThisUser asks the kernel for the uid at the other end of a connected socket. Failures
 * throw EndpointError naming the path.
 */
#include "endpoint.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostlink {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is not an error here; what is there is inspected below instead.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EndpointError(
            QStringLiteral("cannot create %1: %2").arg(path, errnoText()).toStdString());
    struct stat info
    {};
    // lstat does not follow links, so a symbolic link placed at the path fails the directory test.
    if (::lstat(native.constData(), &info) != 0)
        throw EndpointError(
            QStringLiteral("cannot inspect %1: %2").arg(path, errnoText()).toStdString());
    if (!S_ISDIR(info.st_mode))
        throw EndpointError(QStringLiteral("%1 is not a directory").arg(path).toStdString());
    if (info.st_uid != ::geteuid())
        throw EndpointError(QStringLiteral("%1 belongs to another user: remove it, or set "
                                           "XDG_RUNTIME_DIR to a directory of your own")
                                .arg(path)
                                .toStdString());
    // Any group or other permission bit is refused; the message shows the mode in octal, for
    // example 755.
    if ((info.st_mode & 077) != 0)
        throw EndpointError(QStringLiteral("%1 is open to other users (mode %2): make it 0700")
                                .arg(path, QString::number(info.st_mode & 0777, 8))
                                .toStdString());
}

} // namespace

QString programName(Program program)
{
    // Every value other than PidGrid is named "visual".
    return program == Program::PidGrid ? QStringLiteral("pidgrid") : QStringLiteral("visual");
}

std::optional<Program> programFromName(QStringView name)
{
    if (name == u"pidgrid")
        return Program::PidGrid;
    if (name == u"visual")
        return Program::Visual;
    return std::nullopt;
}

// Without a runtime directory the endpoints go in the user's cache directory rather than in a
// shared one such as /tmp, where another user could take the name first and keep the programs
// from ever starting.
QString runtimeDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString directory;
    // A relative XDG_RUNTIME_DIR is ignored and the cache location is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        directory = QDir(xdg).filePath(QStringLiteral("kavrogauges"));
    } else {
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty() || !QDir().mkpath(cache))
            throw EndpointError(QStringLiteral("XDG_RUNTIME_DIR is unset and the cache directory "
                                               "%1 cannot be created: set XDG_RUNTIME_DIR")
                                    .arg(cache)
                                    .toStdString());
        directory = QDir(cache).filePath(QStringLiteral("kavrogauges"));
    }
    ensurePrivateDirectory(directory);
    return directory;
}

QString endpointPath(Program program)
{
    return QDir(runtimeDirectory()).filePath(programName(program) + QStringLiteral(".sock"));
}

void checkPeerIsThisUser(int fd, const QString &path)
{
    struct ucred peer
    {};
    socklen_t size = sizeof peer;
    // SO_PEERCRED reports the peer process's credentials as the kernel recorded them for this
    // connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        throw EndpointError(
            QStringLiteral("cannot tell who serves %1: %2").arg(path, errnoText()).toStdString());
    if (peer.uid != ::geteuid())
        throw EndpointError(QStringLiteral("%1 is served by another user (uid %2), not by you: "
                                           "nothing was sent; make its directory private to you")
                                .arg(path)
                                .arg(peer.uid)
                                .toStdString());
}

} // namespace hostlink
