#include "driverecorder.h"

#include "conversions.h"
#include "exitstatus.h"
#include "fields.h"
#include "messagetext.h"

#include <cmath>

namespace hostcli {

DriveRecorder::DriveRecorder(PacketFeed &next, QFileDevice &file, Clock &clock,
                             char decimalSeparator)
    : next_(next), file_(file), clock_(clock), separator_(decimalSeparator)
{}

void DriveRecorder::write(const QByteArray &line)
{
    if (!error_.isEmpty())
        return;
    if (file_.write(line + '\n') != line.size() + 1 || !file_.flush())
        error_ = file_.errorString();
}

void DriveRecorder::announce(const QByteArray &initText)
{
    next_.announce(initText);
    // A stream announces again after a lost link; the log keeps its first header.
    if (!keys_.isEmpty())
        return;
    start_ = clock_.now();
    // Count, then key, description and Id for each PID.
    const QByteArrayList fields = hosttext::SplitDelimited(initText);
    QByteArray header = "Time (s)";
    for (qsizetype i = 1; i + 1 < fields.size(); i += 3) {
        keys_.append(fields[i]);
        header += ',' + hosttext::csvCell(fields[i + 1] + " (" + fields[i] + ')');
    }
    write(header);
}

void DriveRecorder::deliver(const QByteArray &dataText)
{
    const double seconds = std::chrono::duration<double>(clock_.now() - start_).count();
    next_.deliver(dataText);
    QList<QByteArray> cells(keys_.size());
    for (const QByteArray &item : dataText.split(';')) {
        const qsizetype comma = item.indexOf(',');
        const qsizetype column = comma > 0 ? keys_.indexOf(item.left(comma)) : -1;
        if (column < 0)
            continue;
        try {
            const double value = hosttext::StrToFloat(item.mid(comma + 1), separator_);
            cells[column] = hosttext::FloatToStr(value, '.');
        } catch (const hosttext::ConversionError &) {
            // Not a number: the log's cell stays empty, as replay would refuse it.
        }
    }
    QByteArray line = hosttext::FloatToStr(std::round(seconds * 1000) / 1000, '.');
    for (const QByteArray &cell : cells)
        line += ',' + cell;
    write(line);
}

bool RecordFile::open(const QString &path, std::FILE *err)
{
    if (path.isEmpty())
        return true;
    file_.setFileName(path);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    std::fprintf(err, "kavro-host: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(file_.errorString()));
    return false;
}

StreamProgress RecordFile::run(PacketFeed &feed, Clock &clock, char decimalSeparator,
                               const std::function<StreamProgress(PacketFeed &)> &stream)
{
    if (!file_.isOpen())
        return stream(feed);
    DriveRecorder recorder(feed, file_, clock, decimalSeparator);
    const StreamProgress done = stream(recorder);
    error_ = recorder.error();
    return done;
}

int RecordFile::finish(int status, std::FILE *err) const
{
    if (error_.isEmpty())
        return status;
    std::fprintf(err, "kavro-host: could not write all of %s: %s\n", qPrintable(file_.fileName()),
                 qPrintable(error_));
    return ExitUsage;
}

} // namespace hostcli
