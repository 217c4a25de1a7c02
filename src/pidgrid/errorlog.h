#pragma once

#include <QDateTime>
#include <QString>

namespace pidgrid {

// The error log "kavrogauges_plon_pidgrid.log": one line per uncaught exception. It lives in
// programDirectory, beside the program; when that is empty (an installed copy) or cannot be
// written, in the user's data directory, so that nothing is lost silently.
class ErrorLog
{
public:
    static constexpr const char *FileName = "kavrogauges_plon_pidgrid.log";

    ErrorLog(QString programDirectory, QString fallbackDirectory);

    // Appends "dd.mm.yyyy hh:nn text". Returns the file written, or an empty string when
    // neither directory could take it (then the line goes to standard error).
    QString WriteLog(const QString &text, const QDateTime &when = QDateTime::currentDateTime());

    static QString formatLine(const QDateTime &when, const QString &text);

private:
    QString programDirectory_;
    QString fallbackDirectory_;
};

} // namespace pidgrid
