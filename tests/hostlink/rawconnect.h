/*
 * Opens a Unix stream socket connected to the given path bytes and returns its descriptor. If the
 * connect fails it closes the socket and returns -1, so tests can act as raw clients.
 */
#pragma once

#include <QByteArray>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A raw socket to the endpoint, for clients that misbehave.
inline int rawConnect(const QByteArray &native)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
