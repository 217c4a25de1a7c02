#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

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

// Reads a whole CSV log: a header line with the time column first and then one column per PID,
// headed "%KEY%" or "Description (%KEY%)", then one line per sample. Throws LogError at the
// first fault, so that nothing of a bad log is ever sent.
ReplayLog parseReplayLog(QByteArrayView content);

// One header line, its line end removed. Cells are separated by ',', or by ';' when the line
// reads as a header only that way; numbers in a log separated by ';' may have a decimal comma.
// Throws LogError.
LogHeader parseLogHeader(QByteArrayView line, int lineNumber);

// One row under the header; when given, the row before it, which its time may not precede.
// Throws LogError.
LogRow parseLogRow(QByteArrayView line, int lineNumber, const LogHeader &header,
                   const LogRow *previous = nullptr);

// The description a PID given by its key alone is announced with: the simulated drive's when it
// is one of its keys, otherwise the key itself.
QByteArray bareKeyDescription(const QByteArray &key);

// Whether text is a PID key as the logs write it: '%', at least one byte other than '%', ',',
// ';', '"' and blanks, '%'.
bool isPidKey(QByteArrayView text);

} // namespace hostcli
