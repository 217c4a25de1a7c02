#pragma once

#include "logwriter.h"
#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <memory>

namespace hostcli {

// Passes a stream's packets on and writes them as a log that replay reads: the INIT packet's
// PIDs are the header, each DATA packet a row with the seconds since the first packet.
class DriveRecorder : public PacketFeed
{
public:
    DriveRecorder(PacketFeed &next, QFileDevice &file, Clock &clock, char decimalSeparator);

    void announce(const QByteArray &initText) override;
    void deliver(const QByteArray &dataText) override;
    void status(const hostlink::HostStatus &status) override { next_.status(status); }

    // Why a line could not be written; empty while all went well.
    const QString &error() const { return log_.error(); }
    // The rows written whole.
    qint64 rows() const { return rows_; }

private:
    PacketFeed &next_;
    LogWriter log_;
    Clock &clock_;
    char separator_;
    QByteArrayList keys_;
    Instant start_{};
    qint64 rows_ = 0;
};

// The log of a --record option, for the commands that stream. It is written beside FILE (beside
// the target of a symbolic link) under a name of its own, and takes FILE's place only at the
// end and only when it holds a row: a run that records nothing leaves an earlier log as it was.
class RecordFile
{
public:
    // Creates the new log; an empty path records nothing. False, with a message on err, when
    // FILE is not a regular file or cannot be written.
    bool open(const QString &path, std::FILE *err);

    // Runs the stream into feed, through a DriveRecorder when there is a file.
    StreamProgress run(PacketFeed &feed, Clock &clock, char decimalSeparator,
                       const std::function<StreamProgress(PacketFeed &)> &stream);

    // Puts the log in place when it holds a row. The command's exit status: the stream's, or 2
    // (told on err) when the log could not be written to the end or put in place.
    int finish(int status, std::FILE *err);

private:
    QString path_;   // as given, for messages
    QString target_; // where the log goes, symbolic links followed
    std::unique_ptr<QTemporaryFile> file_;
    qint64 rows_ = 0;
    QString error_;
};

} // namespace hostcli
