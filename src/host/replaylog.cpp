/*
 * Reads CSV logs. splitLine cuts a line into cells and records the byte column where each one
 * starts. parseLogHeader finds the PID columns and the separator, trying ',' first and then ';',
 * and parseLogRow checks a row against that header. LogReader pulls lines from a device in chunks
 * of at most 64 KiB with a cap on line length, reads the header in its constructor, and gives one
 * row per next() call; checkReplayLog and parseReplayLog run a reader over a whole log. Every
 * fault is a LogError at a line and a column, both counted from 1.
 */
#include "replaylog.h"

#include "conversions.h"
#include "drivepids.h"
#include "fields.h"
#include "frame.h"
#include "packettext.h"

#include <QBuffer>
#include <QHash>

#include <algorithm>

namespace hostcli {

QByteArray shortened(QByteArrayView text)
{
    // Texts of at most 43 bytes are kept whole; longer ones are cut near byte 40.
    constexpr qsizetype Shown = 40;
    QByteArrayView kept = text;
    if (text.size() > Shown + 3) {
        qsizetype cut = Shown;
        qsizetype start = cut;
        // Steps back at most 3 bytes over UTF-8 continuation bytes (10xxxxxx); if it then stands
        // on a lead byte (11xxxxxx), the cut moves there, so a character never loses its tail. For
        // example, a 3-byte character at bytes 39 to 41 gives a cut at 39, and an ASCII byte at 40
        // leaves the cut at 40.
        while (start > cut - 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0)
            cut = start;
        kept = text.first(cut);
    }
    QByteArray shown;
    for (const char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL become two-digit lowercase hex, so a tab becomes \x09 and ESC
        // \x1b. Bytes of 0x80 and above pass through, which keeps UTF-8 readable.
        if (byte < 0x20 || byte == 0x7F)
            shown += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            shown += c;
    }
    return kept.size() < text.size() ? shown + "..." : shown;
}

std::string show(QByteArrayView text)
{
    return "'" + shortened(text).toStdString() + "'";
}

namespace {

struct Cell
{
    QByteArray text;
    // Counted from 1, in bytes from the start of the line.
    int column = 0; // of the cell's first byte that is not blank
    bool quoted = false;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One line of CSV: cells separated by the separator, each plain or between double quotes with
// inner quotes doubled; blanks around a cell do not count.
QList<Cell> splitLine(QByteArrayView line, int lineNumber, char separator)
{
    // Always returns at least one cell: an empty line gives one empty cell, and a separator at the
    // end gives a last empty cell. For example, "a, b ,x" gives "a" at column 1, "b" at column 4
    // and "x" at column 7.
    QList<Cell> cells;
    qsizetype pos = 0;
    const qsizetype end = line.size();
    for (;;) {
        while (pos < end && isBlank(line[pos]))
            ++pos;
        Cell cell;
        cell.column = int(pos) + 1;
        if (pos < end && line[pos] == '"') {
            cell.quoted = true;
            ++pos;
            for (;;) {
                if (pos == end)
                    throw LogError(lineNumber, cell.column,
                                   "quoted cell without its closing quote");
                if (line[pos] == '"') {
                    if (pos + 1 < end && line[pos + 1] == '"') {
                        cell.text += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                cell.text += line[pos++];
            }
            while (pos < end && isBlank(line[pos]))
                ++pos;
            // After a closing quote only blanks may come before the separator or the end of the
            // line.
            if (pos < end && line[pos] != separator)
                throw LogError(lineNumber, int(pos) + 1, "text after the closing quote of a cell");
        } else {
            const qsizetype start = pos;
            while (pos < end && line[pos] != separator) {
                if (line[pos] == '"')
                    throw LogError(lineNumber, int(pos) + 1,
                                   "quote inside a plain cell (quote the whole cell and double "
                                   "the quote)");
                ++pos;
            }
            // Trailing blanks are dropped from a plain cell; leading ones were skipped before the
            // cell's column was taken.
            qsizetype last = pos;
            while (last > start && isBlank(line[last - 1]))
                --last;
            cell.text = line.sliced(start, last - start).toByteArray();
        }
        cells.append(cell);
        if (pos == end)
            return cells;
        ++pos; // the separator
    }
}

// The log's blanks, as between cells: space and tab, not the other white space
// QByteArray::trimmed() takes.
QByteArrayView trimmed(QByteArrayView text)
{
    return hosttext::trimmedBy(text, isBlank);
}

// "%KEY%" or "Description (%KEY%)"; a bare key takes the simulated drive's description when it
// has one.
std::optional<LogColumn> pidHeader(const QByteArray &text)
{
    if (isPidKey(text))
        return LogColumn{text, bareKeyDescription(text)};
    // The last '(' is taken, so a description may hold parentheses: "Speed (km/h) (%MPH%)" gives
    // the key %MPH% and the description "Speed (km/h)". An empty description, as in "(%RPM%)",
    // falls back to bareKeyDescription.
    const qsizetype open = text.lastIndexOf('(');
    if (!text.endsWith(')') || open < 0)
        return std::nullopt;
    const QByteArray key = text.sliced(open + 1, text.size() - open - 2);
    if (!isPidKey(key))
        return std::nullopt;
    const QByteArray description = trimmed(text.first(open)).toByteArray();
    return LogColumn{key, description.isEmpty() ? bareKeyDescription(key) : description};
}

// Logs separated by ';' come from spreadsheets of locales that write a decimal comma.
double number(const Cell &cell, int lineNumber, const char *what, char separator)
{
    try {
        // In a ';' log only a cell that holds a comma is read with a decimal comma, so such a log
        // may also write decimal points. Every conversion failure becomes a LogError at the cell's
        // column.
        if (separator == ';' && cell.text.contains(','))
            return hosttext::StrToFloat(cell.text, ',');
        return hosttext::StrToFloat(cell.text, '.');
    } catch (const hosttext::ConversionError &) {
        throw LogError(lineNumber, cell.column,
                       show(cell.text) + " is not " + what + " (write numbers like 14.7)");
    }
}

QList<LogColumn> headerColumns(const QList<Cell> &cells, QByteArrayView line, int lineNumber)
{
    // The first cell is checked before the cell count, so a header of "%RPM%" alone is told the
    // time-column fault. A count over MaxLogColumns is reported at the first cell beyond the
    // limit.
    if (pidHeader(cells[0].text))
        throw LogError(lineNumber, cells[0].column,
                       "the first column holds the time in seconds, not a PID");
    if (cells.size() < 2)
        throw LogError(lineNumber, int(line.size()) + 1, "no PID columns after the time column");
    if (cells.size() - 1 > MaxLogColumns)
        throw LogError(lineNumber, cells[MaxLogColumns + 1].column,
                       "more than " + std::to_string(MaxLogColumns) +
                           " PID columns (the grid shows at most " + std::to_string(MaxLogColumns) +
                           ")");
    QList<LogColumn> columns;
    QHash<QByteArray, int> keyColumns;
    for (qsizetype i = 1; i < cells.size(); ++i) {
        const std::optional<LogColumn> column = pidHeader(cells[i].text);
        if (!column)
            throw LogError(lineNumber, cells[i].column,
                           "column header " + show(cells[i].text) +
                               " names no PID: write its key like %RPM% or "
                               "\"Engine Speed (%RPM%)\"");
        // keyColumns maps each key to the byte column of its first header, which the duplicate
        // message quotes.
        if (const auto first = keyColumns.constFind(column->key); first != keyColumns.cend())
            throw LogError(lineNumber, cells[i].column,
                           "PID " + shortened(column->key).toStdString() +
                               " appears twice (first at column " + std::to_string(*first) + ")");
        keyColumns.insert(column->key, cells[i].column);
        columns.append(*column);
    }
    QList<PidAnnouncement> announcements;
    for (const LogColumn &column : std::as_const(columns))
        announcements.append({column.key, column.description});
    // The header must fit in one INIT packet; its descriptions make up most of that text, and the
    // fault is placed at column 1.
    if (initText(announcements).size() > hostlink::MaxPayload)
        throw LogError(lineNumber, 1, "the header's descriptions are too long to announce");
    return columns;
}

} // namespace

QByteArray bareKeyDescription(const QByteArray &key)
{
    // The first drive PID whose key matches gives the description.
    for (const DrivePid &pid : drivePids()) {
        if (pid.key == key)
            return pid.description;
    }
    return key;
}

bool isPidKey(QByteArrayView text)
{
    // At least 3 bytes, so there is at least one byte between the percent signs: "%%" fails, "%A%"
    // passes. Bytes up to 32 (control bytes and space) and DEL are refused inside.
    if (text.size() < 3 || !text.startsWith('%') || !text.endsWith('%'))
        return false;
    for (const char c : text.sliced(1, text.size() - 2)) {
        if (c == '%' || c == ',' || c == ';' || c == '"' || static_cast<unsigned char>(c) <= 32 ||
            c == 127)
            return false;
    }
    return true;
}

LogHeader parseLogHeader(QByteArrayView line, int lineNumber)
{
    // Stays 0 when splitting by ',' itself threw, for example on an unclosed quote; the semicolon
    // reading's fault is then the one told.
    qsizetype commaCells = 0;
    std::optional<LogError> commaFault;
    try {
        const QList<Cell> cells = splitLine(line, lineNumber, ',');
        commaCells = cells.size();
        return {headerColumns(cells, line, lineNumber), ','};
    } catch (const LogError &error) {
        // Without any ';' in the line there is no other reading to try, so the comma reading's
        // fault stands.
        if (!line.contains(';'))
            throw;
        commaFault = error;
    }
    // Spreadsheets of locales with a decimal comma separate their cells with ';'. When neither
    // reading works, the fault told is that of the one that finds columns at all.
    try {
        return {headerColumns(splitLine(line, lineNumber, ';'), line, lineNumber), ';'};
    } catch (const LogError &) {
        // A comma reading of one cell found no columns at all, as with "Time;%RPM%", so the
        // semicolon reading's fault is told instead.
        if (commaCells <= 1)
            throw;
    }
    throw *commaFault;
}

LogRow parseLogRow(QByteArrayView line, int lineNumber, const LogHeader &header,
                   std::optional<double> previousTime)
{
    const QList<Cell> cells = splitLine(line, lineNumber, header.separator);
    // The time cell plus one cell per PID column; a row must have exactly that many.
    const qsizetype headerCells = header.columns.size() + 1;
    if (cells.size() > headerCells)
        throw LogError(lineNumber, cells[headerCells].column,
                       "more cells than the header's " + std::to_string(headerCells));
    if (cells.size() < headerCells)
        throw LogError(lineNumber, int(line.size()) + 1,
                       std::to_string(cells.size()) + " cells where the header has " +
                           std::to_string(headerCells));
    LogRow row;
    if (cells[0].text.isEmpty())
        throw LogError(lineNumber, cells[0].column, "no time in the first cell");
    row.time = number(cells[0], lineNumber, "a time in seconds", header.separator);
    if (row.time < 0)
        throw LogError(lineNumber, cells[0].column, "negative time");
    // An equal time is accepted; only a time smaller than the previous row's is refused, and that
    // time is written with a decimal point.
    if (previousTime && row.time < *previousTime)
        throw LogError(lineNumber, cells[0].column,
                       "time goes back (" + shortened(cells[0].text).toStdString() + " after " +
                           hosttext::FloatToStr(*previousTime, '.').toStdString() + ")");
    row.values.reserve(headerCells - 1);
    for (qsizetype i = 1; i < cells.size(); ++i) {
        // An empty cell gives no value for its column, and the values keep the header's column
        // order.
        if (cells[i].text.isEmpty())
            row.values.append(std::nullopt);
        else
            row.values.append(number(cells[i], lineNumber, "a number", header.separator));
    }
    return row;
}

LogReader::LogReader(QIODevice &in, qint64 limit) : in_(in), limit_(limit)
{
    QByteArrayView line;
    while (nextLine(line)) {
        // A UTF-8 byte order mark is dropped only from the first line of the device.
        if (lineNumber_ == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
        // Blank lines before the header are skipped; a log with no other line is told as empty, at
        // 1:1.
        if (trimmed(line).isEmpty())
            continue;
        header_ = parseLogHeader(line, lineNumber_);
        // Kept for the "no rows" fault, which is placed on the line after the header.
        headerLine_ = lineNumber_;
        return;
    }
    throw LogError(1, 1, "empty log: expected a header line like Time,%RPM%,%MPH%");
}

bool LogReader::next(LogRow &row)
{
    QByteArrayView line;
    while (nextLine(line)) {
        if (trimmed(line).isEmpty())
            continue;
        try {
            // The previous time is passed only after a row has been taken, so the first row is
            // checked only for a negative time.
            row = parseLogRow(line, lineNumber_, header_,
                              rows_ > 0 ? std::optional<double>(lastTime_) : std::nullopt);
        } catch (const LogError &) {
            // A line still being written; a log that ends there has no other row in hand.
            if (lineEnded_ || rows_ == 0)
                throw;
            unfinishedLine_ = lineNumber_;
            return false;
        }
        // taken_ counts up to and including the line end of this row, so an unfinished last line
        // is not part of it.
        taken_ = position_;
        lastTime_ = row.time;
        ++rows_;
        return true;
    }
    if (rows_ == 0)
        throw LogError(headerLine_ + 1, 1, "no rows after the header");
    return false;
}

// The next line without its line end, read a chunk at a time; the view is good until the next
// call. A line that runs over the limit is refused before it is all in memory.
bool LogReader::nextLine(QByteArrayView &line)
{
    pending_.resize(0);
    bool any = false;
    for (;;) {
        // Reads in chunks of at most 64 KiB, and with a limit never past it: a size of 0 skips the
        // read and counts as the end of input.
        if (chunkPos_ == chunk_.size()) {
            qint64 size = 64 * 1024;
            if (limit_ >= 0)
                size = std::min(size, limit_ - position_);
            chunk_.resize(size);
            const qint64 n = size > 0 ? in_.read(chunk_.data(), chunk_.size()) : 0;
            if (n < 0)
                throw LogReadError(in_.errorString().toStdString());
            chunk_.resize(n);
            chunkPos_ = 0;
            if (n == 0) {
                // False only when the input ends with nothing gathered, so a final line end does
                // not give an extra empty line.
                if (!any)
                    return false;
                line = pending_;
                break;
            }
        }
        any = true;
        const qsizetype newline = chunk_.indexOf('\n', chunkPos_);
        const qsizetype end = newline < 0 ? chunk_.size() : newline;
        const QByteArrayView piece = QByteArrayView(chunk_).sliced(chunkPos_, end - chunkPos_);
        position_ += piece.size() + (newline < 0 ? 0 : 1);
        chunkPos_ = newline < 0 ? end : end + 1;
        // One byte over MaxLogLine is allowed here for a '\r' that is removed later. The line is
        // not yet counted, hence lineNumber_ + 1.
        if (pending_.size() + piece.size() > MaxLogLine + 1)
            throw LogError(lineNumber_ + 1, int(MaxLogLine) + 1,
                           "line longer than " + std::to_string(MaxLogLine / (1024 * 1024)) +
                               " MiB");
        // A whole line inside the current chunk with nothing pending is returned as a view into
        // chunk_, without copying; otherwise it is built in pending_. Either buffer is reused by
        // the next call.
        if (newline >= 0 && pending_.isEmpty()) {
            line = piece;
            break;
        }
        pending_.append(piece);
        if (newline >= 0) {
            line = pending_;
            break;
        }
    }
    ++lineNumber_;
    // Checked before the '\r' is removed: true only when the byte that ended the line was '\n'.
    lineEnded_ = chunkPos_ > 0 && chunk_[chunkPos_ - 1] == '\n';
    if (line.endsWith('\r'))
        line.chop(1);
    // After the '\r' is removed this check enforces the exact limit; for example, a line of
    // exactly 4 MiB followed by "\r\n" passes both checks.
    if (line.size() > MaxLogLine)
        throw LogError(lineNumber_, int(MaxLogLine) + 1,
                       "line longer than " + std::to_string(MaxLogLine / (1024 * 1024)) + " MiB");
    if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
        throw LogError(lineNumber_, int(nul) + 1, "NUL byte");
    return true;
}

LogSummary checkReplayLog(QIODevice &in, const std::function<void(qint64 bytesRead)> &progress)
{
    constexpr qint64 ProgressStep = 256 * 1024;
    // Told 0 before the reader's constructor reads the header, then at most once per 256 KiB of
    // position, then the final position.
    if (progress)
        progress(0);
    LogReader reader(in);
    LogSummary summary;
    summary.columns = reader.columns();
    qint64 told = 0;
    LogRow row;
    while (reader.next(row)) {
        if (summary.rows++ == 0)
            summary.firstTime = row.time;
        summary.lastTime = row.time;
        if (progress && reader.position() - told >= ProgressStep) {
            told = reader.position();
            progress(told);
        }
    }
    // To the end of the last row taken, leaving out an unfinished last line.
    summary.bytes = reader.taken();
    summary.unfinishedLine = reader.unfinishedLine();
    if (progress)
        progress(reader.position());
    return summary;
}

ReplayLog parseReplayLog(QByteArrayView content)
{
    // Copies the content so that the QBuffer has its own bytes to read. An unfinished last line is
    // dropped without a trace, because its number is not kept in the ReplayLog.
    QByteArray bytes = content.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LogReader reader(buffer);
    ReplayLog log;
    log.columns = reader.columns();
    LogRow row;
    while (reader.next(row))
        log.rows.append(row);
    return log;
}

} // namespace hostcli
