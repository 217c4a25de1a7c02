/*
 * Turns lines of text into INIT and DATA packets. DescriptorLines reads a file descriptor, splits
 * its bytes at '\n' and caps overlong lines. LineStream::run pulls each line and hands it to
 * take(). The first non-blank line that reads fixes the form, CSV rows or packet items, and
 * takeRow or takeItems then add the values to data_. PID announcements reach feed_ before the
 * values they name. Every malformed line throws LogError, which run() counts as skipped and passes
 * to the fault handler.
 */
#include "linestream.h"

#include "conversions.h"
#include "frame.h"

#include <algorithm>
#include <climits>

#include <cerrno>

#include <unistd.h>

namespace hostcli {

namespace {

// One item of a packet-item line; value stays empty when the item's value text is empty.
struct Item
{
    QByteArray key;
    std::optional<double> value;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The start and end of text without the blanks around it.
std::pair<qsizetype, qsizetype> trimmedRange(QByteArrayView text)
{
    // The reverse search stops at first, so an all-blank text gives first == last == its size; "
    // ab " gives {2, 4}.
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last =
        std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isBlank).base();
    return {first - text.begin(), last - text.begin()};
}

// A value as loggers write it: with a decimal point, or with a decimal comma, which the item's
// first comma has already been taken from.
std::optional<double> readNumber(const QByteArray &text)
{
    // '.' is tried first, and ',' only when reading with '.' throws ConversionError, so "14,7" is
    // read through the comma attempt.
    for (const char separator : {'.', ','}) {
        try {
            return hosttext::StrToFloat(text, separator);
        } catch (const hosttext::ConversionError &) {
        }
    }
    return std::nullopt;
}

// "%KEY%,value;%KEY%,value;": an item's value may be empty (no value for its PID), the last ';'
// may be left out.
QList<Item> readItems(QByteArrayView line, int lineNumber)
{
    QList<Item> items;
    qsizetype start = 0;
    // Running to start == size visits the text after the last ';' too; when the line ends with ';'
    // that part is empty and skipped.
    while (start <= line.size()) {
        qsizetype end = line.indexOf(';', start);
        if (end < 0)
            end = line.size();
        const QByteArrayView part = line.sliced(start, end - start);
        const auto [first, last] = trimmedRange(part);
        if (first < last) {
            const QByteArrayView item = part.sliced(first, last - first);
            // The 1-based column of the item's first non-blank character in the whole line, used
            // as the base for every error position below.
            const int column = int(start + first) + 1;
            const qsizetype comma = item.indexOf(',');
            if (comma < 0)
                throw LogError(lineNumber, column,
                               show(item) + " is not an item: write %KEY%,value like %RPM%,800");
            // The key is trimmed, so "%RPM% , 800" reads as key %RPM% with value 800.
            const auto [keyStart, keyEnd] = trimmedRange(item.first(comma));
            const QByteArray key = item.sliced(keyStart, keyEnd - keyStart).toByteArray();
            if (!isPidKey(key))
                throw LogError(lineNumber, column + int(keyStart),
                               show(key) + " is not a PID key: write it like %RPM%");
            // A key may appear only once per line; the same key on later lines is fine.
            for (const Item &before : std::as_const(items)) {
                if (before.key == key)
                    throw LogError(lineNumber, column + int(keyStart),
                                   "PID " + key.toStdString() + " appears twice in the line");
            }
            const QByteArrayView rest = item.sliced(comma + 1);
            const auto [valueStart, valueEnd] = trimmedRange(rest);
            const QByteArray text = rest.sliced(valueStart, valueEnd - valueStart).toByteArray();
            Item read{key, std::nullopt};
            // An empty value is accepted and leaves the item without a value, so its key is still
            // announced but nothing is added for it.
            if (!text.isEmpty()) {
                read.value = readNumber(text);
                if (!read.value)
                    throw LogError(lineNumber, column + int(comma + 1 + valueStart),
                                   show(text) + " is not a number (write numbers like 14.7)");
            }
            items.append(read);
        }
        // Steps past the ';'; when end was line.size() this ends the loop.
        start = end + 1;
    }
    // Reached by a line of only separators and blanks, such as ";;", since take() has already
    // dropped lines that are wholly blank.
    if (items.isEmpty())
        throw LogError(lineNumber, 1, "no items: write them like %RPM%,800;%MPH%,31.5;");
    return items;
}

} // namespace

// Returns complete lines first, then compacts the buffer, then handles an overlong partial line,
// then the end of input, and only then waits and reads more.
std::optional<QByteArray> DescriptorLines::next()
{
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', start_);
        if (end >= 0) {
            QByteArray line = buffer_.sliced(start_, end - start_);
            start_ = end + 1;
            // The segment ending here is the tail of an overlong line whose first MaxPayload + 1
            // bytes were already returned, so it is discarded.
            if (dropping_) {
                dropping_ = false;
                continue;
            }
            if (line.endsWith('\r'))
                line.chop(1);
            // One byte past MaxPayload is kept so that take() still sees the line is too long and
            // refuses it.
            line.truncate(hostlink::MaxPayload + 1);
            return line;
        }
        // Consumed lines are dropped before reading, so start_ is 0 for the next pass.
        buffer_.remove(0, start_);
        start_ = 0;
        // While dropping, the buffer holds no '\n', so all of it belongs to the overlong line's
        // tail.
        if (dropping_) {
            buffer_.clear();
        } else if (buffer_.size() > hostlink::MaxPayload) {
            const QByteArray line = buffer_.first(hostlink::MaxPayload + 1);
            buffer_.clear();
            dropping_ = true;
            return line;
        }
        // After end of input a last line without '\n' is still returned; the following call then
        // returns nothing.
        if (ended_) {
            if (buffer_.isEmpty())
                return std::nullopt;
            QByteArray line = std::exchange(buffer_, QByteArray());
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        // When the clock's wait gives up, the source reports stopped() and ends without reading
        // further.
        if (!clock_.waitForInput(fd_)) {
            stopped_ = true;
            return std::nullopt;
        }
        char chunk[65536];
        // EINTR and EAGAIN only loop back to wait again; end of file or any other error ends the
        // input, and the bytes already buffered are still returned.
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0)
            buffer_.append(chunk, qsizetype(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
    }
}

void LineStream::take(QByteArrayView line, int lineNumber)
{
    // A UTF-8 byte order mark is dropped, and only on the first line.
    if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    const auto [first, last] = trimmedRange(line);
    // Wholly blank lines send nothing and are not faults.
    if (first == last)
        return;
    // Column MaxPayload + 1 is the first byte past the allowed size.
    if (line.size() > hostlink::MaxPayload)
        throw LogError(lineNumber, int(hostlink::MaxPayload) + 1,
                       "line longer than a packet may be (1 MiB)");
    if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
        throw LogError(lineNumber, int(nul) + 1, "NUL byte");

    // form_ is set only after a line is taken without error, so a failing first line leaves the
    // form undecided for the next one.
    switch (form_) {
    case Form::Csv:
        takeRow(line, lineNumber);
        return;
    case Form::Items:
        takeItems(line, lineNumber);
        return;
    case Form::Unknown:
        break;
    }
    // A CSV header never begins with a PID: its first column is the time.
    if (line[first] == '%') {
        takeItems(line, lineNumber);
        form_ = Form::Items;
        return;
    }
    // The first cell runs up to the first ',' or ';'. If it reads as a number the line is a data
    // row, as in "12.5,800"; with no header yet it is refused rather than parsed as a header.
    const auto separator =
        std::find_if(line.begin(), line.end(), [](char c) { return c == ',' || c == ';'; });
    if (readNumber(QByteArrayView(line.begin(), separator).trimmed().toByteArray()))
        throw LogError(lineNumber, 1,
                       "a row before any header: begin with a header line like "
                       "Time,%RPM%,%MPH%, or write items like %RPM%,800;%MPH%,31.5;");
    // A line that is no header throws here and form_ stays Unknown.
    header_ = parseLogHeader(line, lineNumber);
    form_ = Form::Csv;
    announceHeader();
}

// Reads a row against the current header. A row that fails may be a new header, which replaces the
// old one and is announced.
void LineStream::takeRow(QByteArrayView line, int lineNumber)
{
    LogRow row;
    try {
        row = parseLogRow(line, lineNumber, *header_);
    } catch (const LogError &) {
        // A logger that starts again writes its header again; otherwise the row's fault counts.
        std::optional<LogHeader> header;
        try {
            header = parseLogHeader(line, lineNumber);
        } catch (const LogError &) {
        }
        // Rethrows the row's own error, not the header's.
        if (!header)
            throw;
        header_ = header;
        announceHeader();
        return;
    }
    // Values line up with the header's columns by index; cells without a value add nothing.
    for (qsizetype i = 0; i < row.values.size(); ++i) {
        if (row.values[i])
            data_.add(header_->columns[i].key, *row.values[i]);
    }
    send(lineNumber);
}

// Adds the line's new keys to the announced ones, described by bareKeyDescription, and then adds
// the line's values.
void LineStream::takeItems(QByteArrayView line, int lineNumber)
{
    const QList<Item> items = readItems(line, lineNumber);
    QList<PidAnnouncement> pids = announced_;
    for (const Item &item : items) {
        const bool known = std::any_of(pids.cbegin(), pids.cend(), [&](const PidAnnouncement &pid) {
            return pid.key == item.key;
        });
        if (!known)
            pids.append({item.key, bareKeyDescription(item.key)});
    }
    // The limit counts every key announced so far, not only this line's. Both checks throw before
    // announced_ changes, so a refused line leaves the announced keys as they were.
    if (pids.size() > MaxLogColumns)
        throw LogError(lineNumber, 1,
                       "more than " + std::to_string(MaxLogColumns) +
                           " PIDs (the grid shows at most " + std::to_string(MaxLogColumns) + ")");
    // pids only grows from announced_, so a different size means new keys. The full list is
    // announced again before the values are sent.
    if (pids.size() != announced_.size()) {
        if (initText(pids).size() > hostlink::MaxPayload)
            throw LogError(lineNumber, 1, "the PIDs' keys are too long to announce");
        announced_ = pids;
        feed_.announce(initText(announced_));
    }
    for (const Item &item : items) {
        if (item.value)
            data_.add(item.key, *item.value);
    }
    send(lineNumber);
}

// The header's columns replace the announced list whole, and the new INIT text goes out at once.
void LineStream::announceHeader()
{
    announced_.clear();
    for (const LogColumn &column : std::as_const(header_->columns))
        announced_.append({column.key, column.description});
    feed_.announce(initText(announced_));
}

void LineStream::send(int lineNumber)
{
    // Both programs take a DATA text without items for a broken packet.
    if (data_.isEmpty())
        return;
    // The values taken so far become one DATA text; when it is too large it is not delivered and
    // not counted.
    const QByteArray text = data_.take();
    if (text.size() > hostlink::MaxPayload)
        throw LogError(lineNumber, 1, "more values than one packet holds (1 MiB)");
    feed_.deliver(text);
    ++packets_;
}

// lines_ counts every line read, blank ones included, and the line number passed on is capped at
// INT_MAX. Progress is reported after each line, and stopped comes from the source once it ends.
StreamProgress LineStream::run(LineSource &source, const Fault &fault,
                               const ProgressHandler &progress)
{
    StreamProgress done;
    while (const std::optional<QByteArray> line = source.next()) {
        ++lines_;
        try {
            take(*line, int(std::min<qint64>(lines_, INT_MAX)));
        } catch (const LogError &error) {
            ++skipped_;
            if (fault)
                fault(error);
        }
        done.packets = packets_;
        if (progress)
            progress(done);
    }
    done.stopped = source.stopped();
    return done;
}

} // namespace hostcli
