#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace hostcli {

// A PID column of a log.
struct LogColumn
{
    QByteArray key;
    QByteArray description;
};

// One row: its time in seconds, and per column a value or nothing (an empty cell).
struct LogRow
{
    double time = 0;
    QList<std::optional<double>> values;
};

struct ReplayLog
{
    QList<LogColumn> columns;
    QList<LogRow> rows;

    // From the first row's time to the last's.
    double duration() const { return rows.isEmpty() ? 0 : rows.last().time - rows.first().time; }
};

// The first fault of a log, at a line and a byte column of it (both counted from 1).
class LogError : public std::runtime_error
{
public:
    LogError(int line, int column, const std::string &message)
        : std::runtime_error(message), line_(line), column_(column)
    {}
    int line() const { return line_; }
    int column() const { return column_; }

private:
    int line_;
    int column_;
};

// A log's header line read: its PID columns and the separator of its cells.
struct LogHeader
{
    QList<LogColumn> columns;
    char separator = ',';
};

// The most PID columns a log may have: as many as the grid shows.
inline constexpr int MaxLogColumns = 60;
// The longest line a log may have, line end not counted: a header whose descriptions fit an
// INIT packet, and rows of numbers, are far shorter.
inline constexpr qsizetype MaxLogLine = 4 * 1024 * 1024;

// The device of a log failed; what() says why.
class LogReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a CSV log from a device a line at a time, so that a log of any size takes little
// memory: a header line with the time column first and then one column per PID, headed
// "%KEY%" or "Description (%KEY%)", then one line per sample. Throws LogError at the first
// fault, LogReadError when the device fails.
//
// A log may still be being written: a last line without its line end that is not a whole row is
// taken for the end of the log, not for a fault.
class LogReader
{
public:
    // Reads and checks the header; with a limit, reads no more than that many bytes.
    explicit LogReader(QIODevice &in, qint64 limit = -1);

    const QList<LogColumn> &columns() const { return header_.columns; }
    // Reads and checks the next row; false at the end of the log.
    bool next(LogRow &row);
    // The bytes of the device read so far.
    qint64 position() const { return position_; }
    // The bytes up to the end of the last row taken.
    qint64 taken() const { return taken_; }
    // The number of the last line when it was left out as unfinished, else 0.
    int unfinishedLine() const { return unfinishedLine_; }

private:
    bool nextLine(QByteArrayView &line);

    QIODevice &in_;
    QByteArray chunk_;
    qsizetype chunkPos_ = 0;
    QByteArray pending_;
    LogHeader header_;
    int headerLine_ = 0;
    int lineNumber_ = 0;
    qint64 limit_;
    qint64 position_ = 0;
    qint64 taken_ = 0;
    bool lineEnded_ = false; // the last line read had its line end
    int unfinishedLine_ = 0;
    qint64 rows_ = 0;
    double lastTime_ = 0;
};

// What a check of a whole log found.
struct LogSummary
{
    QList<LogColumn> columns;
    qint64 rows = 0;
    double firstTime = 0;
    double lastTime = 0;
    qint64 bytes = 0;       // to the end of the last row: what a second reading may read
    int unfinishedLine = 0; // as LogReader::unfinishedLine()

    double duration() const { return lastTime - firstTime; }
};

// Reads a whole log a row at a time to check it, so that nothing of a bad log is ever sent.
// progress is told the bytes read at the start, now and then on the way, and at the end.
LogSummary checkReplayLog(QIODevice &in,
                          const std::function<void(qint64 bytesRead)> &progress = {});

// Reads a whole log into memory, for logs known to be small.
ReplayLog parseReplayLog(QByteArrayView content);

// One header line, its line end removed. Cells are separated by ',', or by ';' when the line
// reads as a header only that way; numbers in a log separated by ';' may have a decimal comma.
// Throws LogError.
LogHeader parseLogHeader(QByteArrayView line, int lineNumber);

// One row under the header; when given, the time of the row before it, which its time may not
// precede. Throws LogError.
LogRow parseLogRow(QByteArrayView line, int lineNumber, const LogHeader &header,
                   std::optional<double> previousTime = std::nullopt);

// Text of a log or a stream as a message shows it: cut to 40 bytes, not in the middle of a UTF-8
// character, with "..." when cut, and control bytes written \xNN so that none reaches the
// terminal. show() puts it between single quotes.
QByteArray shortened(QByteArrayView text);
std::string show(QByteArrayView text);

// The description a PID given by its key alone is announced with: the simulated drive's when it
// is one of its keys, otherwise the key itself.
QByteArray bareKeyDescription(const QByteArray &key);

// Whether text is a PID key as the logs write it: '%', at least one byte other than '%', ',',
// ';', '"' and blanks, '%'.
bool isPidKey(QByteArrayView text);

} // namespace hostcli
