#include "server.h"

#include "frame.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hostlink {

class Connection : public QObject
{
public:
    explicit Connection(QLocalSocket *peer, QObject *parent) : QObject(parent), socket(peer)
    {
        socket->setParent(this);
    }

    QLocalSocket *socket;
    FrameDecoder decoder;
    // Gone while its request was being handled: deleted once the handler has returned.
    bool dropped = false;
    // Not read from until its client takes the replies it has left unread.
    bool heldByReplies = false;
    // When it was accepted or last brought a request: the connection that has been quiet the
    // longest makes room for a new one.
    quint64 lastActive = 0;
};

namespace {

bool sameUser(int fd)
{
    try {
        checkPeerIsThisUser(fd, {});
        return true;
    } catch (const EndpointError &) {
        return false;
    }
}

// Tells the client why its connection ends, if its socket can take the few bytes at once.
void sayTooMany(int fd)
{
    const QByteArray frame =
        encodeFrame(FrameKind::Closing, quint32(CloseReason::TooManyConnections));
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Desktop sessions often start programs with a soft limit of 1024 descriptors, fewer than the
// connections the server promises to take. Raised as far as the hard limit allows.
void makeRoomForConnections(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// True when something accepts connections at the path.
bool endpointAlive(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const bool alive = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return alive;
}

} // namespace

Server::Server(QObject *parent) : QObject(parent) {}

Server::~Server()
{
    delete notifier_;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    if (spareFd_ >= 0)
        ::close(spareFd_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void Server::listen(Program program)
{
    listen(endpointPath(program));
}

void Server::listen(const QString &socketPath)
{
    const QByteArray nativePath = QFile::encodeName(socketPath);
    if (nativePath.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        throw EndpointError("endpoint path too long: " + nativePath.toStdString());

    // The lock decides which copy owns the endpoint; the socket file alone cannot, since a
    // killed program leaves it behind.
    const QByteArray lockPath = nativePath + ".lock";
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0)
        throw EndpointError("cannot open " + lockPath.toStdString() + ": " + std::strerror(errno));
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        throw EndpointError("another copy is already running at " + nativePath.toStdString());
    }
    if (endpointAlive(nativePath))
        throw EndpointError("another program is already serving " + nativePath.toStdString());
    ::unlink(nativePath.constData());

    // Our own listening socket rather than QLocalServer's, which closes itself for good (and
    // removes the socket file) the first time accept() fails, as it does when the process is
    // out of descriptors.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nativePath.constData(), std::size_t(nativePath.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw EndpointError("cannot listen at " + nativePath.toStdString() + ": " +
                            std::strerror(error));
    }
    listenFd_ = fd;
    socketPath_ = socketPath;
    makeRoomForConnections(rlim_t(MaxConnections + DescriptorHeadroom));
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Server::acceptConnections);
}

// Out of descriptors: the spare one makes room to take the oldest waiting connection and
// close it at once, so that it does not wait in the backlog for nothing.
bool Server::shedConnection()
{
    if (spareFd_ < 0)
        return false;
    ::close(spareFd_);
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        if (sameUser(fd))
            sayTooMany(fd);
        ::close(fd);
    }
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

void Server::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && (closeQuietest() || shedConnection()))
                continue;
            return;
        }
        if (!sameUser(fd)) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= MaxConnections && !closeQuietest()) {
            sayTooMany(fd);
            ::close(fd);
            continue;
        }
        auto *socket = new QLocalSocket;
        if (!socket->setSocketDescriptor(fd)) {
            delete socket;
            ::close(fd);
            continue;
        }
        auto *connection = new Connection(socket, this);
        connection->lastActive = ++activity_;
        connections_.append(connection);
        connect(socket, &QLocalSocket::readyRead, connection,
                [this, connection] { serve(connection); });
        connect(socket, &QLocalSocket::bytesWritten, connection, [this, connection] {
            if (connection->heldByReplies)
                serve(connection);
        });
        connect(socket, &QLocalSocket::disconnected, connection,
                [this, connection] { drop(connection); });
        if (socket->bytesAvailable() > 0)
            serve(connection);
    }
}

// Connections a client opens and leaves silent would otherwise lock out the host for good once
// there are MaxConnections of them: the one quiet the longest goes, and its client is told why.
// The connection being served and those with a request waiting stay.
bool Server::closeQuietest()
{
    Connection *quietest = nullptr;
    for (Connection *connection : std::as_const(connections_)) {
        if (connection == serving_ || waiting_.contains(connection))
            continue;
        if (!quietest || connection->lastActive < quietest->lastActive)
            quietest = connection;
    }
    if (!quietest)
        return false;
    // Behind a reply only partly sent the frame would not be read as one.
    if (quietest->socket->bytesToWrite() == 0)
        sayTooMany(int(quietest->socket->socketDescriptor()));
    quietest->socket->abort();
    drop(quietest);
    return true;
}

void Server::serve(Connection *connection)
{
    if (connection->dropped)
        return;
    if (busy_) {
        connection->socket->setReadBufferSize(ReadAhead);
        if (!waiting_.contains(connection))
            waiting_.append(connection);
        return;
    }
    QLocalSocket *socket = connection->socket;
    FrameDecoder &decoder = connection->decoder;

    Frame frame;
    for (;;) {
        // A client that sends requests without taking the replies waits until it has taken
        // them; a connection served at once is read as fast as its client sends.
        connection->heldByReplies = socket->bytesToWrite() >= ReplyBacklog;
        if (connection->heldByReplies) {
            socket->setReadBufferSize(ReadAhead);
            return;
        }
        socket->setReadBufferSize(0);
        auto status = decoder.next(frame);
        if (status == FrameDecoder::Status::NeedMore) {
            if (socket->bytesAvailable() == 0)
                return;
            decoder.feed(socket->readAll());
            continue;
        }
        if (status == FrameDecoder::Status::Failed ||
            (frame.kind != FrameKind::Packet && frame.kind != FrameKind::Message)) {
            socket->abort();
            return;
        }

        qint32 result = 0;
        connection->lastActive = ++activity_;
        // The handler may take a while: as long as a message box is open.
        socket->setReadBufferSize(ReadAhead);
        busy_ = true;
        serving_ = connection;
        try {
            if (frame.kind == FrameKind::Packet) {
                HostPacket packet;
                packet.type = frame.code;
                const qsizetype nul = frame.payload.indexOf('\0');
                packet.text = nul >= 0 ? frame.payload.left(nul) : std::move(frame.payload);
                if (packetHandler_)
                    result = packetHandler_(packet);
            } else if (messageHandler_) {
                result = messageHandler_(frame.code, frame.payload);
            }
        } catch (const std::exception &error) {
            emit handlerFailed(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            emit handlerFailed(QStringLiteral("unknown exception"));
        }
        busy_ = false;
        serving_ = nullptr;
        if (!waiting_.isEmpty())
            QTimer::singleShot(0, this, &Server::serveWaiting);

        // The sender may have gone while the handler ran; its reply has nowhere to go.
        if (connection->dropped) {
            connection->deleteLater();
            return;
        }
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
        socket->write(encodeFrame(FrameKind::Reply, quint32(result)));
        socket->flush();
    }
}

qint64 Server::heldBytes() const
{
    qint64 held = 0;
    for (const Connection *connection : connections_) {
        held += connection->decoder.buffered() + connection->socket->bytesAvailable() +
                connection->socket->bytesToWrite();
    }
    return held;
}

void Server::serveWaiting()
{
    while (!busy_ && !waiting_.isEmpty()) {
        QPointer<Connection> next = waiting_.takeFirst();
        if (next)
            serve(next);
    }
}

// A handler that opens a message box runs an event loop of its own, where a disconnect of its
// own sender is seen too. That connection must outlive the handler: its socket is still in
// the middle of emitting readyRead further down the stack.
void Server::drop(Connection *connection)
{
    connections_.removeOne(connection);
    if (connection == serving_)
        connection->dropped = true;
    else
        connection->deleteLater();
}

} // namespace hostlink
