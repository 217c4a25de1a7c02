/*
 * Runs one display program from a private copy of its executable inside a fresh temporary
 * directory and waits until its Unix socket endpoint accepts connections. The temporary directory,
 * held in directory_, is what runtimeDirectory, socketPath and executable build on, so their paths
 * only mean something after start has created it. The descriptor, socket and memory counts read
 * /proc for the current process id, so they need a running program. The raw functions are plain
 * blocking system calls that tests use to act as clients that misbehave.
 */
#include "programprocess.h"

#include "frame.h"
#include "processmemory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ProgramProcess::ProgramProcess(Program program) : program_(program) {}

ProgramProcess::~ProgramProcess()
{
    stop();
}

QString ProgramProcess::name() const
{
    return program_ == Program::Visual ? QStringLiteral("visual") : QStringLiteral("pidgrid");
}

QString ProgramProcess::runtimeDirectory() const
{
    return directory_ ? directory_->filePath(QStringLiteral("run")) : QString();
}

QString ProgramProcess::socketPath() const
{
    return runtimeDirectory() + QStringLiteral("/kavrogauges/") + name() + QStringLiteral(".sock");
}

QString ProgramProcess::executable() const
{
    const QString built = QString::fromLocal8Bit(
        program_ == Program::Visual ? KAVRO_VISUAL_BINARY : KAVRO_PIDGRID_BINARY);
    return directory_
               ? directory_->filePath(QStringLiteral("program/") + QFileInfo(built).fileName())
               : QString();
}

qint64 ProgramProcess::pid() const
{
    return process_.processId();
}

bool ProgramProcess::start(const Options &options)
{
    stop();
    // Assigning a new directory destroys the previous one, so each start gets fresh run and
    // program subdirectories.
    directory_ = std::make_unique<QTemporaryDir>();
    const QString built = QString::fromLocal8Bit(
        program_ == Program::Visual ? KAVRO_VISUAL_BINARY : KAVRO_PIDGRID_BINARY);
    QDir root(directory_->path());
    if (!directory_->isValid() || !root.mkdir(QStringLiteral("run")) ||
        !root.mkdir(QStringLiteral("program")) || !QFile::copy(built, executable())) {
        error_ = QStringLiteral("cannot prepare a private copy of ") + built;
        return false;
    }
    // The XDG base directory rules require the runtime directory to be accessible by its owner
    // alone.
    QFile::setPermissions(runtimeDirectory(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    // Numbers with '.' as the decimal separator, whatever the machine's locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (options.onDisplay)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#ifndef __SANITIZE_ADDRESS__
    // glibc raises its threshold for serving a block from its own mapping each time such a block
    // is freed, so after a few 1 MiB packets those come from the heap, and what is resident then
    // depends on where they happened to land. A fixed threshold gives every large block back as it
    // is freed, and the figures follow live memory.
    QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    if (!tunables.isEmpty())
        tunables += u':';
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       tunables + QStringLiteral("glibc.malloc.mmap_threshold=131072:"
                                                 "glibc.malloc.trim_threshold=131072"));
#else
    // AddressSanitizer keeps freed blocks in a quarantine of 256 MiB before it reuses them,
    // which reads as growth in resident memory: a small one lets the figures show live memory.
    // It also gives free memory back to the system every few seconds, which cuts a sawtooth into
    // the figures; kept, they only rise, and ever more slowly.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":quarantine_size_mb=16"
                                          ":allocator_release_to_os_interval_ms=-1"));
#endif
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(root.filePath(QStringLiteral("program")));
    // A soft limit of 0 keeps the test's own limits; a hard limit of 0 means the program keeps the
    // current hard limit.
    if (options.softFileLimit != 0) {
        const rlimit limit{options.softFileLimit,
                           options.hardFileLimit != 0 ? options.hardFileLimit : RLIM_INFINITY};
        // The modifier runs in the child between fork and exec. An unprivileged process cannot
        // raise its hard limit, so the RLIM_INFINITY placeholder is swapped for the current hard
        // limit. For example, a soft limit of 64 with a hard limit of 0 becomes {64, the inherited
        // hard limit}.
        process_.setChildProcessModifier([limit] {
            rlimit current{};
            ::getrlimit(RLIMIT_NOFILE, &current);
            rlimit wanted = limit;
            if (wanted.rlim_max == RLIM_INFINITY)
                wanted.rlim_max = current.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &wanted);
        });
    } else {
        // Clears any modifier left by an earlier start, so limits from that start do not carry
        // over to this one.
        process_.setChildProcessModifier({});
    }

    process_.start(executable(), {});
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start ") + executable() + ": " + process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    // Polls the endpoint for up to 20 s. The 100 ms waitForFinished works as the pause between
    // tries and also catches a program that exits early.
    while (!deadline.hasExpired()) {
        const int fd = raw::connectTo(socketPath());
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (process_.waitForFinished(100)) {
            error_ = name() + QStringLiteral(" ended at start: ") +
                     QString::fromLocal8Bit(process_.readAllStandardError());
            return false;
        }
    }
    error_ = name() + QStringLiteral(" did not open its endpoint");
    return false;
}

QString ProgramProcess::ending()
{
    if (process_.state() != QProcess::NotRunning)
        return name() + QStringLiteral(" is running");
    return name() +
           (process_.exitStatus() == QProcess::CrashExit
                ? QStringLiteral(" was killed by signal %1").arg(process_.exitCode())
                : QStringLiteral(" exited with status %1").arg(process_.exitCode())) +
           QStringLiteral("; it said: ") + QString::fromLocal8Bit(process_.readAllStandardError());
}

int ProgramProcess::descriptorCount() const
{
    // QDir::System is needed because the /proc fd entries are symlinks to targets such as sockets
    // and pipes, and QDir otherwise skips them as broken links.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid()))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

int ProgramProcess::socketCount() const
{
    const QString directory = QStringLiteral("/proc/%1/fd/").arg(pid());
    int sockets = 0;
    for (const QString &fd :
         QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // readlink does not add a terminator. The zeroed buffer, read with one byte to spare,
        // stays NUL-terminated, and targets such as "socket:[12345]" fit easily.
        char target[64] = {};
        const QByteArray path = QFile::encodeName(directory + fd);
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    return sockets;
}

qint64 ProgramProcess::residentKiB() const
{
    return processmemory::residentKiB(pid());
}

bool ProgramProcess::waitForEnd(int milliseconds)
{
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds);
}

void ProgramProcess::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // Waits after kill so that the process is reaped before a new start or destruction.
        process_.waitForFinished(10000);
    }
}

namespace raw {

int connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // Rejects a path that leaves no room for sun_path's terminating NUL.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // SOCK_CLOEXEC keeps this descriptor out of any program the test starts later.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test.
        const ssize_t n =
            ::send(fd, bytes.data() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte send counts as failure, so the loop cannot spin forever without making
        // progress.
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray peerState(int fd)
{
    // A program that closes a connection may say why first: closed all the same.
    pollfd watched{fd, POLLRDHUP, 0};
    // A zero timeout makes this a check without waiting. POLLRDHUP reports the peer's shutdown
    // even while unread data is still queued ahead of it.
    if (::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP)) != 0)
        return "closed";
    char byte = 0;
    // MSG_PEEK leaves any byte in place for a later readReply.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n == 0 || (n < 0 && errno == ECONNRESET))
        return "closed";
    if (n > 0)
        return "sent data";
    return "open";
}

std::optional<qint32> readReply(int fd, int milliseconds, bool *closed)
{
    if (closed)
        *closed = false;
    hostlink::FrameDecoder decoder;
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        hostlink::Frame frame;
        // Checks the decoder before polling. Until bytes arrive it has nothing buffered and
        // reports that it is not ready, so the loop moves on to poll.
        const auto status = decoder.next(frame);
        if (status == hostlink::FrameDecoder::Status::Ready) {
            if (frame.kind != hostlink::FrameKind::Reply)
                return std::nullopt;
            return qint32(frame.code);
        }
        if (status == hostlink::FrameDecoder::Status::Failed)
            return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        // Recomputes the remaining time on every pass, so the whole read, however many recv calls
        // it takes, stays within the given milliseconds.
        const int left = int(deadline.remainingTime());
        if (left <= 0 || ::poll(&ready, 1, left) <= 0)
            return std::nullopt;
        // No further than the reply's end: what follows belongs to the next request.
        char buffer[hostlink::FrameHeaderSize];
        const ssize_t n =
            ::recv(fd, buffer, std::size_t(hostlink::FrameHeaderSize - decoder.buffered()), 0);
        if (n <= 0) {
            if (closed)
                *closed = n == 0 || errno == ECONNRESET;
            return std::nullopt;
        }
        decoder.feed(QByteArrayView(buffer, n));
    }
}

} // namespace raw
