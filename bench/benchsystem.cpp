/*
 * Linux helpers the benchmark uses to measure and steer processes: CPU time and resident memory,
 * context switches summed over threads, CPU affinity for every thread, and percentile summaries of
 * timing samples. It also holds the transport's floor, a blocking Unix-socket loop built from
 * listenAt and readFrame that answers each frame with one fixed Reply frame. readFrame depends on
 * readAll to gather exact byte counts across short reads.
 */
#include "benchsystem.h"

#include "frame.h"
#include "processmemory.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

Stats summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Picks index floor(q * (n - 1)) of the sorted copy, e.g. with 100 samples the median is
    // samples[49] and p99 is samples[98]. It needs at least one sample.
    const auto at = [&](double q) { return samples[std::size_t(q * double(samples.size() - 1))]; };
    return {at(0.5), at(0.99), samples.back()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values without averaging, e.g. 4
    // values give index 2.
    return values[values.size() / 2];
}

ProcessUsage usage(pid_t pid)
{
    ProcessUsage result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The command name in parentheses may itself hold spaces or ')', so splitting starts after
        // the last ')'. The +2 skips ") ", leaving the state as field 0, so 11 and 12 are utime
        // and stime, in clock ticks.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(::sysconf(_SC_CLK_TCK));
        // Ticks over ticks per second give seconds, e.g. 250 ticks at 100 Hz is 2.5 s. If the stat
        // file cannot be opened, cpuSeconds stays 0 and memory is still read.
        result.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    result.rssKiB = long(processmemory::residentKiB(pid));
    return result;
}

namespace {

bool readAll(int fd, char *data, std::size_t size)
{
    // A stream socket may return fewer bytes than asked, so this loops until size bytes have
    // arrived. EINTR retries, while end of stream or another error returns false, possibly after
    // part of the data was consumed.
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

} // namespace

int listenAt(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the memcpy copies with size() + 1, so a
    // path filling the whole array is refused.
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 4) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

bool readFrame(int fd, unsigned char *header, std::vector<char> &payload)
{
    if (!readAll(fd, reinterpret_cast<char *>(header), std::size_t(hostlink::FrameHeaderSize)))
        return false;
    // Header bytes 12 to 15 hold the payload length, least significant first, e.g. 10 00 00 00 is
    // 16. It is bounded before resize, so a bad header cannot ask for an unbounded allocation.
    const std::size_t length = std::size_t(header[12]) | std::size_t(header[13]) << 8 |
                               std::size_t(header[14]) << 16 | std::size_t(header[15]) << 24;
    if (length > std::size_t(hostlink::MaxPayload))
        return false;
    payload.resize(length);
    return readAll(fd, payload.data(), length);
}

int echoServer(const std::string &path)
{
    const int listener = listenAt(path);
    if (listener < 0)
        return 1;
    // Encoded once and written unchanged after every frame, whatever its kind.
    const QByteArray reply = hostlink::encodeFrame(hostlink::FrameKind::Reply, 1);
    std::vector<char> payload;
    for (;;) {
        // A failed accept is simply retried. One peer is served at a time until its stream ends, a
        // read fails, or a write comes up short, and then the next connection is taken.
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        unsigned char header[hostlink::FrameHeaderSize];
        while (readFrame(peer, header, payload) &&
               ::write(peer, reply.constData(), std::size_t(reply.size())) == reply.size()) {
        }
        ::close(peer);
    }
}

int waitCommand(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // e.g. a child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void setAffinity(pid_t pid, const cpu_set_t &cpus)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Affinity belongs to each thread, so it is set for every thread id listed under the task
    // directory. Errors are ignored, such as for a thread that exited after the listing.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ::sched_setaffinity(task.toInt(), sizeof(cpus), &cpus);
}

cpu_set_t onlyCpu(int cpu)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    return cpus;
}

cpu_set_t everyCpu()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Sets the CPUs numbered below the count of online CPUs.
    for (int cpu = 0; cpu < int(::sysconf(_SC_NPROCESSORS_ONLN)); ++cpu)
        CPU_SET(cpu, &cpus);
    return cpus;
}

long contextSwitches(pid_t pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        // A thread that exited after the listing has no status file any more and is skipped.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return total;
}

} // namespace bench
