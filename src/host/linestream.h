#pragma once

#include "pacing.h"
#include "packettext.h"
#include "replaylog.h"
#include "stream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace hostcli {

// Where the lines of a stream come from.
class LineSource
{
public:
    virtual ~LineSource() = default;
    // The next line without its line end; nothing at the end of the input, or when the stream
    // is to stop.
    virtual std::optional<QByteArray> next() = 0;
    virtual bool stopped() const = 0;
};

// The lines read from a file descriptor (a pipe, a terminal, a file), each handed on as soon as
// it is complete. A line longer than a packet may be is handed on cut to MaxPayload + 1 bytes,
// its rest dropped.
class DescriptorLines : public LineSource
{
public:
    DescriptorLines(int fd, Clock &clock) : fd_(fd), clock_(clock) {}
    std::optional<QByteArray> next() override;
    bool stopped() const override { return stopped_; }

private:
    int fd_;
    Clock &clock_;
    QByteArray buffer_;
    bool ended_ = false;
    bool stopped_ = false;
    qsizetype start_ = 0;   // of the next line in buffer_
    bool dropping_ = false; // the rest of an overlong line
};

// Turns lines into packets, as some other program writes them. The first line that reads
// decides the form of all:
// - the replay log's CSV: a header line of the time column and PID columns announces the PIDs,
//   every row sends its values (the time is not waited for: each line goes out as it comes);
//   a later header line announces its PIDs anew;
// - packet items, "%KEY%,value;%KEY%,value;": the first line announces its keys and sends its
//   values; a key not seen before announces all keys again.
class LineStream
{
public:
    using Fault = std::function<void(const LogError &)>;

    LineStream(char decimalSeparator, PacketFeed &feed) : data_(decimalSeparator), feed_(feed) {}

    // Sends what one line holds. A malformed line sends nothing and throws LogError.
    void take(QByteArrayView line, int lineNumber);

    // Takes every line of the source until it ends; a malformed line is told to fault and
    // skipped.
    StreamProgress run(LineSource &source, const Fault &fault,
                       const ProgressHandler &progress = {});

    qint64 lines() const { return lines_; }
    qint64 skipped() const { return skipped_; }
    qint64 packets() const { return packets_; }

private:
    enum class Form { Unknown, Csv, Items };

    void takeRow(QByteArrayView line, int lineNumber);
    void takeItems(QByteArrayView line, int lineNumber);
    void announceHeader();
    // Sends the values taken, if any. Throws LogError when they are too many for a packet.
    void send(int lineNumber);

    DataText data_;
    PacketFeed &feed_;
    Form form_ = Form::Unknown;
    std::optional<LogHeader> header_;
    QList<PidAnnouncement> announced_;
    qint64 lines_ = 0;
    qint64 skipped_ = 0;
    qint64 packets_ = 0;
};

} // namespace hostcli
