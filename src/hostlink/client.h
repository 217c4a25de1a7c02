#pragma once

#include "endpoint.h"
#include "frame.h"
#include "hoststatus.h"

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace hostlink {

class TransportError : public std::runtime_error
{
public:
    enum class Kind { NotRunning, TimedOut, ConnectionLost, Protocol };
    TransportError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind)
    {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A blocking host-side connection to one display program. Each call sends one request and
// waits for its result, as the host does with a sent window message.
class Client
{
public:
    Client() = default;
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    Client(Client &&other) noexcept;
    Client &operator=(Client &&other) noexcept;

    // Throws TransportError(NotRunning) when no program serves the path, and EndpointError when
    // the one serving it runs as another user.
    void connectTo(const QString &socketPath);
    void connectTo(Program program) { connectTo(endpointPath(program)); }
    bool isConnected() const { return fd_ >= 0; }
    void disconnect();

    // timeoutMs < 0 waits as long as the program takes.
    qint32 sendPacket(quint32 type, QByteArrayView text, int timeoutMs = -1);
    qint32 postMessage(quint32 message, int timeoutMs = -1);
    // The host's state (WM_HOSTSTATUS); programs that know the message answer 1.
    qint32 postStatus(const HostStatus &status, int timeoutMs = -1);

private:
    qint32 request(const QByteArray &frame, int timeoutMs);
    [[noreturn]] void lost(const std::string &what);

    int fd_ = -1;
    FrameDecoder decoder_;
};

} // namespace hostlink
