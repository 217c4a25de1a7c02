#include "filelocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace profile {

bool isWritableDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return false;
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

QString programFilePath(const QString &fileName, QStandardPaths::StandardLocation fallback)
{
    const QString directory = chooseDirectory(QCoreApplication::applicationDirPath(),
                                              QStandardPaths::writableLocation(fallback));
    return QDir(directory).filePath(fileName);
}

} // namespace profile
