#pragma once

#include "packettext.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <optional>

namespace hostcli {

// Writes the CSV log that replay reads: a "Time (s)" column and one "description (key)" column
// a PID, then a row a sample with its seconds to the millisecond and its values with '.', an
// empty cell where a PID has no value. A file gets each line as it is written, so a crash loses
// at most the last one.
class LogWriter
{
public:
    explicit LogWriter(QIODevice &out) : out_(out) {}

    // Each returns false when the line, or one before it, could not be written whole.
    bool writeHeader(const QList<PidAnnouncement> &pids);
    bool writeRow(double seconds, const QList<std::optional<double>> &values);

    // Why a line could not be written; empty while all went well.
    const QString &error() const { return error_; }

private:
    bool write(const QByteArray &line);

    QIODevice &out_;
    QString error_;
};

} // namespace hostcli
