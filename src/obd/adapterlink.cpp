/*
 * Opens and drives the byte link to an OBD adapter, either a raw serial device or a TCP
 * connection, both wrapped in FdLink, which owns the descriptor and closes it when destroyed.
 * Reads gather bytes into pending_ until the end byte arrives. Every wait goes through ppoll with
 * the caller's signal mask, so a stop signal ends a read with a Stopped error. The table of serial
 * speeds supplies the termios codes, the probe order, the speeds an adapter may be raised to and
 * the sentence that names them. speedsToTry and probeLink tie these together: each speed in turn
 * is opened and handed to a check until one answers.
 */
#include "adapterlink.h"

#include <QByteArray>
#include <QByteArrayList>

#include <algorithm>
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

namespace obd {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string systemError(int error)
{
    // Gives the message text for an errno value, used as the LinkError message.
    return std::strerror(error);
}

// Rounded up, so that a wait said to end at the deadline does not end before it: the caller
// tells a time-out from an answer cut short by the deadline by the clock.
int msLeft(SteadyClock::time_point deadline)
{
    // Example: 0.3 ms left gives 1, not 0, so a wait never ends early; a deadline already past
    // gives 0, which makes ppoll return at once without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// Waits for events on fd until the deadline with the given signal mask; false on time-out. A
// signal cuts the wait short (true, with no events), so that a stop request is seen soon.
bool waitFor(int fd, short events, SteadyClock::time_point deadline, const sigset_t *mask,
             short &revents)
{
    pollfd entry{fd, events, 0};
    const int ms = msLeft(deadline);
    // Splits the milliseconds for ppoll: 1500 gives 1 s and 500000000 ns.
    const timespec timeout{ms / 1000, long(ms % 1000) * 1000000};
    // ppoll uses mask only for the length of the wait. A signal it lets through makes it return
    // -1, and so does any other ppoll failure; both count as ready with revents 0.
    const int ready = ppoll(&entry, 1, &timeout, mask);
    revents = ready > 0 ? entry.revents : 0;
    return ready != 0;
}

struct SerialSpeed
{
    int baud;
    // The termios constant that cfsetispeed and cfsetospeed take for baud.
    speed_t code;
    int probeRank; // 0: not probed; otherwise its place among the speeds tried
    bool raised;   // asked of an adapter after the set-up; 4000 kbps / divisor comes near enough
};

// Those a USB or Bluetooth serial adapter is set to; the common factory settings are probed
// first.
constexpr SerialSpeed SerialSpeeds[] = {
    {9600, B9600, 2, false},       {19200, B19200, 0, false},     {38400, B38400, 1, false},
    {57600, B57600, 0, false},     {115200, B115200, 3, true},    {230400, B230400, 4, true},
    {460800, B460800, 0, false},   {500000, B500000, 5, true},    {921600, B921600, 0, false},
    {1000000, B1000000, 0, false}, {2000000, B2000000, 0, false},
};

// Maps baud to its termios code through the table; any rate not listed gives B0, which every
// caller here treats as a refusal.
speed_t speedOf(int baud)
{
    for (const SerialSpeed &speed : SerialSpeeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return B0;
}

} // namespace

// Takes ownership of fd. waitMask is kept as a pointer, so the set must outlive the link; null
// leaves the thread's own mask in force during waits.
FdLink::FdLink(int fd, const sigset_t *waitMask) : fd_(fd), waitMask_(waitMask) {}

FdLink::~FdLink()
{
    ::close(fd_);
}

void FdLink::write(QByteArrayView bytes)
{
    // One deadline of two seconds covers the whole write, however many partial sends it takes, not
    // each send on its own.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed TCP connection from raising SIGPIPE; a tty is no socket.
        ssize_t n = ::send(fd_, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // A tty refuses send with ENOTSOCK, so it falls back to write; on a socket this branch is
        // not taken.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd_, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN (buffer full on the non-blocking descriptor), EINTR and a send of 0 bytes all
        // fall through to wait for room and then try again.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw LinkError(LinkError::Kind::Lost, systemError(errno));
        short revents = 0;
        // A signal ends this wait with revents 0, which just loops back to another send; only the
        // deadline throws here.
        if (!waitFor(fd_, POLLOUT, deadline, waitMask_, revents))
            throw LinkError(LinkError::Kind::Lost, "the adapter takes no more input");
        if (revents & (POLLERR | POLLHUP | POLLNVAL))
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
    }
}

bool FdLink::readSome(int timeoutMs)
{
    // Waits for the first bytes, reads at most 512 of them into pending_ and returns true; returns
    // false when nothing came by the deadline.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        short revents = 0;
        if (!waitFor(fd_, POLLIN, deadline, waitMask_, revents))
            return false;
        // Only the stop signals get through the wait.
        if (revents == 0 && waitMask_)
            throw LinkError(LinkError::Kind::Stopped, "stopped");
        // Without a mask, an interrupted wait goes back to waiting until the deadline instead of
        // stopping.
        if (revents == 0) {
            if (msLeft(deadline) == 0)
                return false;
            continue;
        }
        // POLLHUP and POLLERR are left to the read below, which then gives 0 or an error.
        if (revents & POLLNVAL)
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, qsizetype(n));
            return true;
        }
        // A raw tty reads 0 bytes when there are none, so only a ready descriptor that gives
        // nothing is the end of the link.
        if (n == 0)
            throw LinkError(LinkError::Kind::Lost, "the link is closed");
        // EAGAIN or EINTR here goes back to wait again, against the same deadline.
        if (errno != EAGAIN && errno != EINTR)
            throw LinkError(LinkError::Kind::Lost, systemError(errno));
    }
}

std::optional<QByteArray> FdLink::readTo(char end, int timeoutMs)
{
    // pending_ is searched before any wait, so bytes left over from an earlier read can complete
    // an answer without waiting; the end byte itself is dropped.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // Only the bytes that came since are looked through for the end.
    qsizetype searched = 0;
    for (;;) {
        const qsizetype prompt = pending_.indexOf(end, searched);
        if (prompt >= 0) {
            QByteArray text = pending_.left(prompt);
            pending_.remove(0, prompt + 1);
            return text;
        }
        // The next round searches only what readSome appends. Example: after 300 bytes without a
        // prompt and then 200 more, the search starts at 300.
        searched = pending_.size();
        // At most MaxAnswerBytes of the flood are kept in leftover_ for the error report; the rest
        // is dropped.
        if (pending_.size() > MaxAnswerBytes) {
            leftover_ = pending_.left(MaxAnswerBytes);
            pending_.clear();
            throw LinkError(LinkError::Kind::Lost,
                            "the adapter sent more than " + std::to_string(MaxAnswerBytes) +
                                " bytes without a prompt, far more than an answer");
        }
        // Checked also while bytes keep coming: a device that never stops talking gets no more
        // time than a silent one.
        if (msLeft(deadline) == 0 || (!readSome(msLeft(deadline)) && msLeft(deadline) == 0)) {
            // On a time-out, what came goes to leftover_ and pending_ is emptied, so the next read
            // starts with the next bytes to arrive.
            leftover_ = pending_;
            pending_.clear();
            return std::nullopt;
        }
    }
}

bool FdLink::setSpeed(int baud)
{
    const speed_t speed = speedOf(baud);
    termios settings{};
    // TCSADRAIN lets queued output go out at the old speed before the change, so a command written
    // just before is not garbled.
    if (speed == B0 || ::tcgetattr(fd_, &settings) != 0 || ::cfsetispeed(&settings, speed) != 0 ||
        ::cfsetospeed(&settings, speed) != 0 || ::tcsetattr(fd_, TCSADRAIN, &settings) != 0)
        return false;
    // A driver may take a speed it cannot make and set the nearest it can.
    return ::tcgetattr(fd_, &settings) == 0 && ::cfgetospeed(&settings) == speed;
}

void FdLink::discardInput()
{
    // pending_ is cleared as well, so bytes that were read but not yet consumed are dropped too.
    pending_.clear();
    // Bounded, so that a device that never stops talking cannot hold us here.
    char buffer[512];
    // The descriptor is non-blocking and a tty has VMIN and VTIME at 0, so read returns at once
    // when nothing is queued; at most 128 reads of 512 bytes, 64 KiB in all, are thrown away.
    for (int i = 0; i < 128 && ::read(fd_, buffer, sizeof buffer) > 0; ++i) {
    }
}

bool isSerialSpeed(int baud)
{
    return speedOf(baud) != B0;
}

const QList<int> &probeSpeeds()
{
    // Built once: the table entries that have a rank, sorted by it, giving 38400, 9600, 115200,
    // 230400, 500000.
    static const QList<int> speeds = [] {
        QList<const SerialSpeed *> probed;
        for (const SerialSpeed &speed : SerialSpeeds) {
            if (speed.probeRank > 0)
                probed.append(&speed);
        }
        std::sort(probed.begin(), probed.end(), [](const SerialSpeed *a, const SerialSpeed *b) {
            return a->probeRank < b->probeRank;
        });
        QList<int> bauds;
        for (const SerialSpeed *speed : probed)
            bauds.append(speed->baud);
        return bauds;
    }();
    return speeds;
}

const QList<int> &raiseSpeeds()
{
    // The flagged entries in table order: 115200, 230400, 500000.
    static const QList<int> speeds = [] {
        QList<int> bauds;
        for (const SerialSpeed &speed : SerialSpeeds) {
            if (speed.raised)
                bauds.append(speed.baud);
        }
        return bauds;
    }();
    return speeds;
}

int baudDivisor(int baud)
{
    // Rounds 4000000 / baud to the nearest whole number. Example: 38400 gives 104 (38462 baud,
    // 0.16% fast), 115200 gives 35 (114286, 0.8% slow) and 500000 gives exactly 8. The clamp keeps
    // the divisor within one byte and above 0.
    return std::clamp((4000000 + baud / 2) / baud, 1, 255);
}

QByteArray probeSpeedsText(QByteArrayView lastSeparator)
{
    QByteArrayList names;
    for (const int baud : probeSpeeds())
        names.append(QByteArray::number(baud));
    // names must not be empty. With the five probe speeds, the last one goes after lastSeparator
    // and the others are joined by commas.
    return names.first(names.size() - 1).join(", ") + lastSeparator.toByteArray() + names.last();
}

bool isTcpPort(QByteArrayView port)
{
    // Only the prefix is checked here; openTcpLink parses the rest.
    return port.startsWith("tcp:");
}

std::unique_ptr<Link> openSerialLink(const QByteArray &path, int baud, const sigset_t *waitMask)
{
    // O_NONBLOCK keeps the open from waiting on modem lines and makes every later read and write
    // return at once; all waiting is done by ppoll instead.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            throw LinkError(LinkError::Kind::Permission, systemError(error));
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            throw LinkError(LinkError::Kind::Missing, systemError(error));
        throw LinkError(LinkError::Kind::Unusable, systemError(error));
    }
    // Wrapped at once, so every throw below closes the descriptor.
    auto link = std::make_unique<FdLink>(fd, waitMask);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        throw LinkError(LinkError::Kind::Unusable,
                        "not a serial port (" + systemError(errno) + ")");
    ::cfmakeraw(&settings);
    // After cfmakeraw these force 8 data bits, one stop bit, no parity and no hardware or software
    // flow control; CLOCAL makes the port ignore carrier detect.
    settings.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at 0, read never waits, which readSome's check for a ready descriptor
    // that gives 0 bytes relies on.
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

std::unique_ptr<Link> openTcpLink(const QByteArray &port, int timeoutMs, const sigset_t *waitMask)
{
    // Example: "tcp:[::1]:35000" gives "[::1]:35000". The last colon splits it, so an IPv6 host in
    // brackets keeps its own colons; the brackets are then dropped, leaving "::1" and "35000". A
    // missing colon or an empty host leaves host empty, and the address is refused.
    const QByteArray address = port.mid(4);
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
    // The port was already checked to be a number, so no service name lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0)
        throw LinkError(LinkError::Kind::Missing, ::gai_strerror(lookup));
    std::string failure = "no address";
    // One deadline covers all addresses together, so a host with several addresses still takes at
    // most timeoutMs.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo *entry = found; entry; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                entry->ai_protocol);
        if (fd < 0)
            continue;
        // Each continue below destroys this link, closing its socket before the next address is
        // tried.
        auto link = std::make_unique<FdLink>(fd, waitMask);
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0 && errno != EINPROGRESS) {
            failure = systemError(errno);
            continue;
        }
        short revents = 0;
        // A wait that ends with revents 0 was cut short by a signal: with a mask that is a stop,
        // without one the wait resumes until the deadline.
        while (waitFor(fd, POLLOUT, deadline, waitMask, revents) && revents == 0) {
            if (waitMask)
                throw LinkError(LinkError::Kind::Stopped, "stopped");
        }
        int error = 0;
        socklen_t size = sizeof error;
        // revents 0 after the loop means the deadline passed. The message gives whole seconds, so
        // 1500 ms shows as 1 s.
        if (revents == 0) {
            failure = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
            continue;
        }
        // POLLOUT only says the connect has finished; SO_ERROR tells whether it succeeded.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            failure = systemError(error);
            continue;
        }
        // TCP_NODELAY sends short commands at once instead of holding them back for more data; a
        // failure to set it is not checked.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::freeaddrinfo(found);
        return link;
    }
    ::freeaddrinfo(found);
    throw LinkError(LinkError::Kind::Missing, failure);
}

QList<int> speedsToTry(QByteArrayView port, std::optional<int> baud, int lastBaud)
{
    // TCP has no speed, so a single 0 opens it once.
    if (isTcpPort(port))
        return {0};
    if (baud)
        return {*baud};
    QList<int> speeds;
    // lastBaud 0 means none. Example: lastBaud 115200 gives 115200, 38400, 9600, 230400, 500000,
    // without trying 115200 twice.
    if (lastBaud)
        speeds.append(lastBaud);
    for (const int speed : probeSpeeds()) {
        if (speed != lastBaud)
            speeds.append(speed);
    }
    return speeds;
}

std::optional<OpenedLink> probeLink(const QList<int> &speeds, const LinkOpener &open,
                                    const std::function<bool(Link &)> &answers)
{
    // Each link is destroyed at the end of its turn, before the next open, so a serial device is
    // never open twice at once; a LinkError from open ends the probe.
    for (const int baud : speeds) {
        std::unique_ptr<Link> link = open(baud);
        if (answers(*link))
            return OpenedLink{std::move(link), baud};
    }
    return std::nullopt;
}

} // namespace obd
