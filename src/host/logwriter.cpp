/*
 * Builds the CSV header and each sample's row, and writes each as one line. Files are flushed per
 * line, and the first failure is kept so later writes stop.
 */
#include "logwriter.h"

#include "conversions.h"
#include "messagetext.h"

#include <QFileDevice>

namespace hostcli {

bool LogWriter::writeHeader(const QList<PidAnnouncement> &pids)
{
    QByteArray line = "Time (s)";
    for (const PidAnnouncement &pid : pids)
        line += ',' + hosttext::csvCell(pid.description + " (" + pid.key + ')');
    return write(line);
}

bool LogWriter::writeRow(double seconds, const QList<std::optional<double>> &values)
{
    QByteArray line = hosttext::FloatToStr(hosttext::roundedTo(seconds, 3), '.');
    for (const std::optional<double> &value : values) {
        line += ',';
        if (value)
            line += hosttext::FloatToStr(*value, '.');
    }
    return write(line);
}

bool LogWriter::write(const QByteArray &line)
{
    if (!error_.isEmpty())
        return false;
    auto *file = qobject_cast<QFileDevice *>(&out_);
    // A short write or a failed flush keeps the device's error string; every later write then
    // returns false without writing.
    if (out_.write(line + '\n') == line.size() + 1 && (!file || file->flush()))
        return true;
    error_ = out_.errorString();
    return false;
}

} // namespace hostcli
