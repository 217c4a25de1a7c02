#include "errorlog.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstdio>

namespace pidgrid {

namespace {

// The separator the user's locale puts between hours and minutes.
QString timeSeparator()
{
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (hour >= 0) {
        for (qsizetype i = hour; i < format.size(); ++i) {
            const QChar c = format.at(i);
            if (c.toLower() != QLatin1Char('h'))
                return c.isLetter() || c == QLatin1Char('\'') ? QStringLiteral(":") : QString(c);
        }
    }
    return QStringLiteral(":");
}

bool appendTo(const QString &directory, const QByteArray &line)
{
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return false;
    QFile file(QDir(directory).filePath(QString::fromLatin1(ErrorLog::FileName)));
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (file.write(line) == line.size() && file.flush())
        return true;
    // A full disk takes the new file but not its line: an empty log would only mislead.
    // QFile::remove() would not remove a file whose closing failed to write, as this one does.
    file.close();
    if (!existed)
        QFile::remove(file.fileName());
    return false;
}

} // namespace

ErrorLog::ErrorLog(QString programDirectory, QString fallbackDirectory)
    : programDirectory_(std::move(programDirectory)),
      fallbackDirectory_(std::move(fallbackDirectory))
{}

QString ErrorLog::formatLine(const QDateTime &when, const QString &text)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH")) + timeSeparator() +
           when.toString(QStringLiteral("mm")) + QLatin1Char(' ') + text;
}

QString ErrorLog::WriteLog(const QString &text, const QDateTime &when)
{
    const QByteArray line = formatLine(when, text).toLocal8Bit() + '\n';
    for (const QString &directory : {programDirectory_, fallbackDirectory_}) {
        if (appendTo(directory, line))
            return QDir(directory).filePath(QString::fromLatin1(FileName));
    }
    std::fputs(line.constData(), stderr);
    return {};
}

} // namespace pidgrid
