/*
 * Implements the blocking connection from the host to one display program. connectTo opens a Unix
 * stream socket at the program's path and refuses a peer that runs as another user. sendPacket,
 * postMessage and postStatus each encode one frame and pass it to request, which sends it and then
 * reads through the FrameDecoder until a Reply frame arrives; one deadline covers both the sending
 * and the wait. A failure closes the socket and throws TransportError. lost first drains what is
 * still readable, so a Closing frame that gives the reason becomes the message. The object owns
 * the descriptor: a move hands it over and leaves the source at -1.
 */
#include "client.h"

#include "hostpacket.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hostlink {

namespace {

// Thrown by lost in place of its own text when the program's last frame was Closing with
// CloseReason::TooManyConnections.
constexpr const char *TooManyConnections =
    "the program has too many connections and closed this one: close the connections left "
    "idle, then try again";

// Waits until the socket is ready for the events or the deadline has passed: 1 ready,
// 0 out of time, -1 failed (errno tells why).
int waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    // poll is retried when a signal interrupts it, and each retry asks the deadline again, so
    // interruptions never stretch the total wait.
    for (;;) {
        pollfd watched{fd, events, 0};
        const qint64 remaining = deadline.remainingTime();
        const int ready =
            ::poll(&watched, 1, remaining < 0 ? -1 : int(std::min<qint64>(remaining, 1 << 30)));
        if (ready >= 0 || errno != EINTR)
            return ready < 0 ? -1 : ready;
    }
}

} // namespace

Client::~Client()
{
    disconnect();
}

// The source is left at -1, so its destructor and disconnect close nothing.
Client::Client(Client &&other) noexcept : fd_(other.fd_), decoder_(std::move(other.decoder_))
{
    other.fd_ = -1;
}

Client &Client::operator=(Client &&other) noexcept
{
    // Without this guard a self-move would close the descriptor and then copy back the -1 that
    // disconnect left.
    if (this != &other) {
        disconnect();
        fd_ = other.fd_;
        decoder_ = std::move(other.decoder_);
        other.fd_ = -1;
    }
    return *this;
}

void Client::connectTo(const QString &socketPath)
{
    // Any earlier connection is closed first, so after a throw the object is simply disconnected.
    disconnect();
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The bound uses >= because sun_path needs a byte for the terminating zero, which the
    // zero-initialised address already supplies after the memcpy.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        throw TransportError(TransportError::Kind::NotRunning, "endpoint path too long");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw TransportError(TransportError::Kind::NotRunning, std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        throw TransportError(TransportError::Kind::NotRunning, "no program is listening at " +
                                                                   path.toStdString() + " (" +
                                                                   std::strerror(error) + ")");
    }
    // Whoever can write to the directory could have put their own socket there: nothing goes to
    // a listener of another user.
    try {
        checkPeerIsThisUser(fd, socketPath);
    } catch (const EndpointError &) {
        ::close(fd);
        throw;
    }
    // The descriptor is kept only after the peer check passes, and the decoder is reset so bytes
    // left from an earlier connection cannot be parsed as this one's replies.
    fd_ = fd;
    decoder_ = FrameDecoder();
}

void Client::disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

qint32 Client::sendPacket(quint32 type, QByteArrayView text, int timeoutMs)
{
    // The payload limit is checked before encoding; a packet over MaxPayload would otherwise fail
    // the receiver's decoder.
    if (text.size() > MaxPayload)
        throw TransportError(TransportError::Kind::Protocol, "packet text longer than 1 MiB");
    return request(encodeFrame(FrameKind::Packet, type, text), timeoutMs);
}

qint32 Client::postMessage(quint32 message, int timeoutMs)
{
    return request(encodeFrame(FrameKind::Message, message), timeoutMs);
}

qint32 Client::postStatus(const HostStatus &status, int timeoutMs)
{
    return request(encodeFrame(FrameKind::Message, WM_HOSTSTATUS, status.encode()), timeoutMs);
}

qint32 Client::request(const QByteArray &frame, int timeoutMs)
{
    if (fd_ < 0)
        throw TransportError(TransportError::Kind::NotRunning, "not connected");
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);

    // A program that has stopped taking data would hold a long packet here for ever: the
    // deadline covers the sending as well as the answer.
    qsizetype sent = 0;
    while (sent < frame.size()) {
        // MSG_DONTWAIT keeps send from blocking past the deadline, and MSG_NOSIGNAL makes a closed
        // peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, frame.constData() + sent, size_t(frame.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        // ready stays -1 for errors other than EAGAIN or EWOULDBLOCK, which sends them to lost
        // with the send's errno.
        int ready = -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            ready = waitFor(fd_, POLLOUT, deadline);
        // The connection is dropped after a timeout because part of the frame may already be out,
        // and the stream could not carry another request after it.
        if (ready == 0) {
            disconnect();
            throw TransportError(
                TransportError::Kind::TimedOut,
                "the packet could not be sent in time (the program takes none of it)");
        }
        if (ready < 0)
            lost("connection lost while sending: " + std::string(std::strerror(errno)));
    }

    Frame reply;
    char buffer[256];
    for (;;) {
        // The decoder is asked before anything is read, so a reply already buffered by an earlier
        // recv returns at once.
        const auto status = decoder_.next(reply);
        if (status == FrameDecoder::Status::Ready && reply.kind == FrameKind::Reply)
            return qint32(reply.code);
        if (status == FrameDecoder::Status::Ready && reply.kind == FrameKind::Closing)
            lost("the program closed the connection");
        // Failed, and a Ready frame of a kind other than Reply or Closing, both count as a
        // malformed reply.
        if (status != FrameDecoder::Status::NeedMore) {
            disconnect();
            throw TransportError(TransportError::Kind::Protocol, "malformed reply");
        }

        const int ready = waitFor(fd_, POLLIN, deadline);
        if (ready < 0)
            lost("waiting for the answer failed: " + std::string(std::strerror(errno)));
        if (ready == 0) {
            disconnect();
            throw TransportError(TransportError::Kind::TimedOut, "no answer in time");
        }
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // recv returning 0 after POLLIN means the peer closed its end.
        if (n <= 0)
            lost("the program closed the connection");
        decoder_.feed(QByteArrayView(buffer, n));
    }
}

// A program that closes a connection may have said why before it did; what it said is still
// waiting to be read, even once the connection is gone.
void Client::lost(const std::string &what)
{
    // At most about four headers' worth of bytes are read, and without blocking, which is enough
    // to catch a short Closing frame.
    char buffer[256];
    ssize_t n;
    while (decoder_.buffered() < 4 * FrameHeaderSize &&
           (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        decoder_.feed(QByteArrayView(buffer, n));
    disconnect();
    Frame frame;
    // The scan stops at the first frame that is not Ready, including a decoder error, and the
    // generic reason is used then.
    while (decoder_.next(frame) == FrameDecoder::Status::Ready) {
        if (frame.kind == FrameKind::Closing &&
            frame.code == quint32(CloseReason::TooManyConnections))
            throw TransportError(TransportError::Kind::ConnectionLost, TooManyConnections);
    }
    throw TransportError(TransportError::Kind::ConnectionLost, what);
}

} // namespace hostlink
