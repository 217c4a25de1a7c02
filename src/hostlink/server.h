#pragma once

#include "endpoint.h"
#include "hostpacket.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QLocalSocket;
class QSocketNotifier;

namespace hostlink {

class Connection;

// Serves a display program's endpoint on the GUI thread. Each request is handed to the
// handler and its result goes back to the sender, one request at a time: while a handler
// runs (a message box may be open), no other request is taken, as with a sent window message.
class Server : public QObject
{
    Q_OBJECT
public:
    using PacketHandler = std::function<qint32(const HostPacket &)>;
    // The text is the message's payload: empty but for the host's status (WM_HOSTSTATUS).
    using MessageHandler = std::function<qint32(quint32 message, QByteArrayView text)>;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    void setPacketHandler(PacketHandler handler) { packetHandler_ = std::move(handler); }
    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // Claims the program's endpoint. Throws EndpointError when another copy of the program
    // is running or the endpoint cannot be created. A socket left behind by a dead process
    // is removed first.
    void listen(Program program);
    // The same at an explicit path, for tests and the benchmark's echo server.
    void listen(const QString &socketPath);

    QString socketPath() const { return socketPath_; }
    int connectionCount() const { return int(connections_.size()); }
    // What the connections hold in the program: requests received but not yet handled, and
    // replies not yet taken by their clients.
    qint64 heldBytes() const;

    // At most this many connections; a new one beyond it closes the one quiet the longest.
    static constexpr int MaxConnections = 1024;
    // A connection that has to wait (another request is being handled, a message box holds its
    // own, or its client leaves its replies unread) is read no further once this much of it is
    // buffered: what its client sends meanwhile stays in the kernel, which holds up the client.
    static constexpr qint64 ReadAhead = 64 * 1024;
    // A connection whose client leaves this much of its replies unread waits until the client
    // has taken them.
    static constexpr qint64 ReplyBacklog = 4 * 1024;
    // Descriptors the process keeps beyond its connections (display, files, its own endpoint).
    static constexpr int DescriptorHeadroom = 256;

signals:
    // A handler let an exception escape; the request was answered with 0.
    void handlerFailed(const QString &message);

private:
    void acceptConnections();
    bool shedConnection();
    bool closeQuietest();
    void serve(Connection *connection);
    void serveWaiting();
    void drop(Connection *connection);

    QSocketNotifier *notifier_ = nullptr;
    QString socketPath_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    // Held open so that a connection can still be taken and closed when the process has run
    // out of descriptors.
    int spareFd_ = -1;
    PacketHandler packetHandler_;
    MessageHandler messageHandler_;
    QList<Connection *> connections_;
    QList<QPointer<Connection>> waiting_;
    Connection *serving_ = nullptr;
    bool busy_ = false;
    // Counts accepted connections and requests, to tell which connection was active last.
    quint64 activity_ = 0;
};

} // namespace hostlink
