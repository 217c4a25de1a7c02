/*
 * Decides which directory the program's own files go in: the executable's when it is not an
 * installed copy and a file can be created there, otherwise a standard per-user location.
 */
#include "filelocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace profile {

const char *const InstalledMarker = KAVRO_INSTALLED_MARKER;

bool isWritableDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return false;
    // The probe is removed again when it goes out of scope; only whether it opens matters.
    QTemporaryFile probe(directory + QStringLiteral("/.write-probe-XXXXXX"));
    return probe.open();
}

QString chooseDirectory(const QString &preferred, const QString &fallback)
{
    if (isWritableDirectory(preferred))
        return preferred;
    QDir().mkpath(fallback);
    return fallback;
}

bool isInstalledCopy(const QString &executableDirectory)
{
    return QFileInfo(QDir(executableDirectory).filePath(QString::fromUtf8(InstalledMarker)))
        .isFile();
}

QString programDirectory()
{
    const QString directory = QCoreApplication::applicationDirPath();
    // The empty answer makes chooseDirectory fall back, since an empty directory is never
    // writable.
    return isInstalledCopy(directory) ? QString() : directory;
}

QString programFilePath(const QString &fileName, QStandardPaths::StandardLocation fallback)
{
    const QString directory =
        chooseDirectory(programDirectory(), QStandardPaths::writableLocation(fallback));
    return QDir(directory).filePath(fileName);
}

} // namespace profile
