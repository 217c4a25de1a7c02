/*
 * Opens and drives the byte link to an ELM327-class adapter, either a serial device or a TCP
 * connection written as tcp:HOST:PORT. The serial port is set to raw mode, 8 data bits, no parity,
 * one stop bit, at the given baud. FdLink owns the descriptor and works it without blocking:
 * writes retry until every byte is sent or two seconds pass, and reads collect bytes into a
 * pending buffer until the '>' prompt. Every wait goes through ppoll with the caller's signal
 * mask, so a signal ends the wait early and a stop can be noticed. Failures become LinkError,
 * whose kind tells permission, missing and unusable apart.
 */
#include "elmlink.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace hostcli {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string systemError(int error)
{
    return std::strerror(error);
}

int msLeft(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Clamped to 0 once the deadline has passed, so the ppoll timeout is never negative.
    return left.count() < 0 ? 0 : int(left.count());
}

// Waits for events on fd until the deadline with the given signal mask; false on time-out. A
// signal cuts the wait short (true, with no events), so that a stop request is seen soon.
bool waitFor(int fd, short events, SteadyClock::time_point deadline, const sigset_t *mask,
             short &revents)
{
    pollfd entry{fd, events, 0};
    const int ms = msLeft(deadline);
    // For example, 1500 ms becomes {1 s, 500000000 ns}.
    const timespec timeout{ms / 1000, long(ms % 1000) * 1000000};
    // ppoll applies the mask only for the wait. It returns 0 on time-out, which gives false, and
    // -1 when interrupted by a signal, which gives true with revents 0.
    const int ready = ppoll(&entry, 1, &timeout, mask);
    revents = ready > 0 ? entry.revents : 0;
    return ready != 0;
}

speed_t speedOf(int baud)
{
    // Only these rates are known; any other gives B0, which openSerialLink refuses.
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 2000000:
        return B2000000;
    default:
        return B0;
    }
}

} // namespace

FdLink::FdLink(int fd, const sigset_t *waitMask) : fd_(fd), waitMask_(waitMask) {}

FdLink::~FdLink()
{
    ::close(fd_);
}

void FdLink::write(QByteArrayView bytes)
{
    // The deadline covers the whole write, not each chunk of it.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed TCP connection from raising SIGPIPE; a tty is no socket.
        ssize_t n = ::send(fd_, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // On a tty, send fails with ENOTSOCK, so the same bytes are written with write.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd_, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN means the output buffer is full, so the loop waits for room to write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw LinkError(LinkError::Kind::Lost, systemError(errno));
        short revents = 0;
        if (!waitFor(fd_, POLLOUT, deadline, waitMask_, revents))
            throw LinkError(LinkError::Kind::Lost, "the adapter takes no more input");
        if (revents & (POLLERR | POLLHUP | POLLNVAL))
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
    }
}

bool FdLink::readSome(int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        short revents = 0;
        if (!waitFor(fd_, POLLIN, deadline, waitMask_, revents))
            return false;
        // A signal woke the wait. The wait goes on until the deadline unless the signal came at
        // its very end.
        if (revents == 0) { // a signal: the wait goes on
            if (msLeft(deadline) == 0)
                return false;
            continue;
        }
        if (revents & POLLNVAL)
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            // The bytes are kept in pending_, where readToPrompt looks for the prompt.
            pending_.append(buffer, qsizetype(n));
            return true;
        }
        // A raw tty reads 0 bytes when there are none, so only a ready descriptor that gives
        // nothing is the end of the link.
        if (n == 0)
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
        if (errno != EAGAIN && errno != EINTR)
            throw LinkError(LinkError::Kind::Lost, systemError(errno));
    }
}

std::optional<QByteArray> FdLink::readToPrompt(int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The text before the first '>' is returned; the prompt is dropped, and bytes after it
        // stay for the next answer. For example, "41 0C 1A F8\r\r>" returns "41 0C 1A F8\r\r".
        const qsizetype prompt = pending_.indexOf('>');
        if (prompt >= 0) {
            QByteArray text = pending_.left(prompt);
            pending_.remove(0, prompt + 1);
            return text;
        }
        // On time-out, the partial text moves to leftover_ and pending_ is emptied, so the next
        // answer does not start with stale bytes.
        if (!readSome(msLeft(deadline)) && msLeft(deadline) == 0) {
            leftover_ = pending_;
            pending_.clear();
            return std::nullopt;
        }
    }
}

void FdLink::discardInput()
{
    pending_.clear();
    // Bounded, so that a device that never stops talking cannot hold us here.
    char buffer[512];
    // At most 128 reads of 512 bytes. The loop stops at the first read that gives nothing, which
    // happens at once on this non-blocking descriptor.
    for (int i = 0; i < 128 && ::read(fd_, buffer, sizeof buffer) > 0; ++i) {
    }
}

bool isTcpPort(QByteArrayView port)
{
    return port.startsWith("tcp:");
}

std::unique_ptr<ElmLink> openSerialLink(const QByteArray &path, int baud, const sigset_t *waitMask)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK lets open and
    // read return at once.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            throw LinkError(LinkError::Kind::Permission, systemError(error));
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            throw LinkError(LinkError::Kind::Missing, systemError(error));
        throw LinkError(LinkError::Kind::Unusable, systemError(error));
    }
    // From here the link owns fd, so each throw below closes it through the destructor.
    auto link = std::make_unique<FdLink>(fd, waitMask);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        throw LinkError(LinkError::Kind::Unusable,
                        "not a serial port (" + systemError(errno) + ")");
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, a read returns at once with whatever is there, possibly 0 bytes,
    // as readSome expects.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(baud);
    if (speed == B0 || ::cfsetispeed(&settings, speed) != 0 ||
        ::cfsetospeed(&settings, speed) != 0 || ::tcsetattr(fd, TCSANOW, &settings) != 0)
        throw LinkError(LinkError::Kind::Unusable,
                        "the port does not take " + std::to_string(baud) + " baud");
    ::tcflush(fd, TCIOFLUSH);
    return link;
}

std::unique_ptr<ElmLink> openTcpLink(const QByteArray &port, int timeoutMs,
                                     const sigset_t *waitMask)
{
    const QByteArray address = port.mid(4);
    // The last colon splits host from port, so a bracketed IPv6 address works. For example,
    // "tcp:[::1]:35000" gives host "::1" and port "35000". A colon in first place leaves the host
    // empty, which is refused.
    const qsizetype colon = address.lastIndexOf(':');
    QByteArray host = colon > 0 ? address.left(colon) : QByteArray();
    const QByteArray service = colon > 0 ? address.mid(colon + 1) : QByteArray();
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool numeric = false;
    const int number = service.toInt(&numeric);
    if (host.isEmpty() || !numeric || number < 1 || number > 65535)
        throw LinkError(LinkError::Kind::Unusable, "write a TCP adapter as tcp:HOST:PORT");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV accepts the port only as a number, with no service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0)
        throw LinkError(LinkError::Kind::Missing, ::gai_strerror(lookup));
    std::string failure = "no address";
    // One deadline serves all addresses, so later addresses get only the time that is left.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo *entry = found; entry; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                entry->ai_protocol);
        if (fd < 0)
            continue;
        // The link is made before connect, so each continue below closes that address's socket.
        auto link = std::make_unique<FdLink>(fd, waitMask);
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0 && errno != EINPROGRESS) {
            failure = systemError(errno);
            continue;
        }
        short revents = 0;
        // Waits interrupted by a signal return true with no events, so the loop waits again until
        // the socket is writable or the deadline passes.
        while (waitFor(fd, POLLOUT, deadline, waitMask, revents) && revents == 0) {
        }
        int error = 0;
        socklen_t size = sizeof error;
        // No events after the loop means the deadline passed. For example, a timeout of 2500 ms is
        // reported as "2 s".
        if (revents == 0) {
            failure = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
            continue;
        }
        // A writable socket may still have failed to connect; SO_ERROR gives the result of
        // connect.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            failure = systemError(error);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::freeaddrinfo(found);
        return link;
    }
    ::freeaddrinfo(found);
    // Every address failed; the reason reported is the last address's failure.
    throw LinkError(LinkError::Kind::Missing, failure);
}

} // namespace hostcli
