/*
 * Binds a Unix stream socket at a program's endpoint path and listens without ever accepting, so a
 * host can connect and write packets that nothing reads or answers. If bind or listen fails the
 * descriptor is closed and listening() reports false.
 */
#pragma once

#include "endpoint.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A display program that hangs (stopped, or busy for ever): its endpoint takes connections
// and packets but never answers.
class StuckProgram
{
public:
    explicit StuckProgram(hostlink::Program program)
    {
        const QByteArray path = QFile::encodeName(hostlink::endpointPath(program));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StuckProgram()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so that only one object closes the descriptor.
    StuckProgram(const StuckProgram &) = delete;
    StuckProgram &operator=(const StuckProgram &) = delete;

    bool listening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
