#pragma once

#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileDevice>

#include <cstdio>
#include <functional>

namespace hostcli {

// Passes a stream's packets on and writes them as a log that replay reads: the INIT packet's
// PIDs are the header, each DATA packet a row with the seconds since the first packet. Each line
// is handed to the system as its packet goes out, so a crash loses at most the last one.
class DriveRecorder : public PacketFeed
{
public:
    DriveRecorder(PacketFeed &next, QFileDevice &file, Clock &clock, char decimalSeparator);

    void announce(const QByteArray &initText) override;
    void deliver(const QByteArray &dataText) override;

    // Why a line could not be written; empty while all went well.
    const QString &error() const { return error_; }

private:
    void write(const QByteArray &line);

    PacketFeed &next_;
    QFileDevice &file_;
    Clock &clock_;
    char separator_;
    QByteArrayList keys_;
    Instant start_{};
    QString error_;
};

// The log of a --record option, for the commands that stream.
class RecordFile
{
public:
    // Opens the file for writing; an empty path records nothing. False, with a message on err,
    // when it cannot be written.
    bool open(const QString &path, std::FILE *err);

    // Runs the stream into feed, through a DriveRecorder when there is a file.
    StreamProgress run(PacketFeed &feed, Clock &clock, char decimalSeparator,
                       const std::function<StreamProgress(PacketFeed &)> &stream);

    // The command's exit status: the stream's, or 2 (told on err) when the log could not be
    // written to the end.
    int finish(int status, std::FILE *err) const;

private:
    QFile file_;
    QString error_;
};

} // namespace hostcli
