#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The one reader of a process's memory for the tests and benchmarks (scripts/common.sh has the
// shell's).
namespace processmemory {

// Resident memory (VmRSS of /proc/PID/status) in KiB, or -1 when the process is gone.
inline qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace processmemory
