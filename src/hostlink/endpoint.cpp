#include "endpoint.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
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
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EndpointError(
            QStringLiteral("cannot create %1: %2").arg(path, errnoText()).toStdString());
    struct stat info
    {};
    if (::lstat(native.constData(), &info) != 0)
        throw EndpointError(
            QStringLiteral("cannot inspect %1: %2").arg(path, errnoText()).toStdString());
    if (!S_ISDIR(info.st_mode))
        throw EndpointError(QStringLiteral("%1 is not a directory").arg(path).toStdString());
    if (info.st_uid != ::geteuid())
        throw EndpointError(QStringLiteral("%1 belongs to another user").arg(path).toStdString());
    if ((info.st_mode & 077) != 0)
        throw EndpointError(QStringLiteral("%1 is open to other users (mode %2); it must be 0700")
                                .arg(path, QString::number(info.st_mode & 0777, 8))
                                .toStdString());
}

} // namespace

QString programName(Program program)
{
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

QString runtimeDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString directory;
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        directory = QDir(xdg).filePath(QStringLiteral("kavrogauges"));
    else
        directory = QStringLiteral("/tmp/kavrogauges-%1").arg(::geteuid());
    ensurePrivateDirectory(directory);
    return directory;
}

QString endpointPath(Program program)
{
    return QDir(runtimeDirectory()).filePath(programName(program) + QStringLiteral(".sock"));
}

} // namespace hostlink
