#include "server.h"

#include "frame.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
};

namespace {

bool sameUser(QLocalSocket *socket)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    const auto fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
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
    const bool alive =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return alive;
}

} // namespace

Server::Server(QObject *parent) : QObject(parent) {}

Server::~Server()
{
    if (server_ && server_->isListening())
        server_->close();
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

    server_ = new QLocalServer(this);
    server_->setMaxPendingConnections(64);
    if (!server_->listen(socketPath))
        throw EndpointError("cannot listen at " + nativePath.toStdString() + ": " +
                            server_->errorString().toStdString());
    socketPath_ = socketPath;
    connect(server_, &QLocalServer::newConnection, this, &Server::acceptConnections);
}

void Server::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        if (connections_.size() >= MaxConnections || !sameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new Connection(socket, this);
        connections_.append(connection);
        connect(socket, &QLocalSocket::readyRead, connection, [this, connection] { serve(connection); });
        connect(socket, &QLocalSocket::disconnected, connection, [this, connection] { drop(connection); });
        if (socket->bytesAvailable() > 0)
            serve(connection);
    }
}

void Server::serve(Connection *connection)
{
    if (busy_) {
        if (!waiting_.contains(connection))
            waiting_.append(connection);
        return;
    }
    QPointer<Connection> alive(connection);
    QLocalSocket *socket = connection->socket;
    connection->decoder.feed(socket->readAll());

    Frame frame;
    for (;;) {
        const auto status = connection->decoder.next(frame);
        if (status == FrameDecoder::Status::NeedMore)
            return;
        if (status == FrameDecoder::Status::Failed || frame.kind == FrameKind::Reply) {
            socket->abort();
            return;
        }

        qint32 result = 0;
        busy_ = true;
        try {
            if (frame.kind == FrameKind::Packet) {
                HostPacket packet;
                packet.type = frame.code;
                const qsizetype nul = frame.payload.indexOf('\0');
                packet.text = nul >= 0 ? frame.payload.left(nul) : std::move(frame.payload);
                if (packetHandler_)
                    result = packetHandler_(packet);
            } else if (messageHandler_) {
                result = messageHandler_(frame.code);
            }
        } catch (const std::exception &error) {
            emit handlerFailed(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            emit handlerFailed(QStringLiteral("unknown exception"));
        }
        busy_ = false;
        if (!waiting_.isEmpty())
            QTimer::singleShot(0, this, &Server::serveWaiting);

        // The sender may have gone while the handler ran; its reply has nowhere to go.
        if (!alive || socket->state() != QLocalSocket::ConnectedState)
            return;
        socket->write(encodeFrame(FrameKind::Reply, quint32(result)));
        socket->flush();
    }
}

void Server::serveWaiting()
{
    while (!busy_ && !waiting_.isEmpty()) {
        QPointer<Connection> next = waiting_.takeFirst();
        if (next)
            serve(next);
    }
}

void Server::drop(Connection *connection)
{
    connections_.removeOne(connection);
    connection->deleteLater();
}

} // namespace hostlink
