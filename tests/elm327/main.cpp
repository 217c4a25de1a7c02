// elm327-emu: an ELM327-class OBD-II adapter on a pseudo-terminal or a TCP port, for the tests of
// our scan tool. One poll() loop serves the port, the answer delays and the faults.
#include "adapter.h"
#include "options.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

using namespace elm327;

namespace {

// The monotonic clock keeps answer delays and vanish times steady if the wall clock is set.
qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString systemError(const QString &what)
{
    // Must run straight after the failing call, before anything else can change errno.
    return what + ": " + QString::fromLocal8Bit(std::strerror(errno));
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Setting −1 means a later close, such as the destructors calling close() again, does nothing.
    fd = -1;
}

int baudOf(speed_t speed)
{
    static const std::pair<speed_t, int> speeds[] = {
        {B300, 300},       {B1200, 1200},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000}, {B4000000, 4000000},
    };
    for (const auto &[code, baud] : speeds) {
        if (code == speed)
            return baud;
    }
    // Any speed missing from the table gives 0, which the callers treat as "no client speed".
    return 0;
}

class Port
{
public:
    virtual ~Port() = default;
    // After close() it may be opened again; the main loop does this when the port comes back after
    // vanishing.
    virtual bool open(QString *error) = 0;
    virtual void close() = 0;
    virtual QString address() const = 0;
    virtual void addPollFds(std::vector<pollfd> &fds) const = 0;
    // Reads what the client sent (fds as poll() returned them) into the adapter.
    virtual void serve(const std::vector<pollfd> &fds, Adapter &adapter, qint64 now) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // The serial speed the client set its end to; 0 where there is none.
    virtual int clientBaud() const = 0;
};

// The slave side stays open here too, so a client that closes and reopens the device never
// leaves the master hung up.
class PtyPort : public Port
{
public:
    explicit PtyPort(QString link) : linkPath(std::move(link)) {}
    ~PtyPort() override { close(); }

    bool open(QString *error) override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            *error = systemError("cannot open a pseudo-terminal");
            // Releases whatever was opened so far, so a failed open leaves no descriptor behind.
            close();
            return false;
        }
        const QByteArray slaveName = ptsname(master);
        slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (slave < 0 || tcgetattr(slave, &raw) != 0) {
            *error = systemError("cannot open " + QString::fromLocal8Bit(slaveName));
            close();
            return false;
        }
        cfmakeraw(&raw);
        cfsetspeed(&raw, B38400);
        // Raw mode at 38400 is only a starting point; the client sets its own speed on the slave,
        // and clientBaud reads that back.
        tcsetattr(slave, TCSANOW, &raw);

        const QByteArray link = QFile::encodeName(linkPath);
        struct stat existing
        {};
        // An existing symbolic link is replaced, but any other file at the path is refused rather
        // than deleted.
        if (lstat(link.constData(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) {
                *error = linkPath + " exists and is not a symbolic link";
                close();
                return false;
            }
            ::unlink(link.constData());
        }
        if (::symlink(slaveName.constData(), link.constData()) != 0) {
            *error = systemError("cannot link " + linkPath);
            close();
            return false;
        }
        // Lets close() unlink only a link that this port created.
        linked = true;
        return true;
    }

    void close() override
    {
        if (linked)
            ::unlink(QFile::encodeName(linkPath).constData());
        linked = false;
        closeFd(slave);
        closeFd(master);
    }

    QString address() const override { return linkPath; }

    void addPollFds(std::vector<pollfd> &fds) const override
    {
        if (master >= 0)
            fds.push_back({master, POLLIN, 0});
    }

    void serve(const std::vector<pollfd> &fds, Adapter &adapter, qint64 now) override
    {
        for (const pollfd &p : fds) {
            if (p.fd != master || !(p.revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // Reads of zero or less are passed over. Because the slave is held open here, the
            // master never sees an end of file.
            if (n > 0)
                adapter.receive(QByteArrayView(buffer, n), now, clientBaud());
        }
    }

    void write(const QByteArray &bytes) override
    {
        // Nobody reading and the terminal's buffer full: the bytes are lost, as on a real line.
        if (master >= 0 && ::write(master, bytes.constData(), size_t(bytes.size())) < 0)
            return;
    }

    // On Linux the master reads the termios the client set on the slave.
    int clientBaud() const override
    {
        termios settings{};
        if (master < 0 || tcgetattr(master, &settings) != 0)
            return 0;
        // The output speed stands for the client's speed; any speed missing from baudOf's table
        // reads as 0.
        return baudOf(cfgetospeed(&settings));
    }

private:
    QString linkPath;
    int master = -1;
    int slave = -1;
    bool linked = false;
};

// One client at a time, like the access point of a Wi-Fi adapter; others are turned away.
class TcpPort : public Port
{
public:
    // The requested port may be 0, in which case open() takes the port the kernel picks.
    explicit TcpPort(quint16 requested) : port(requested) {}
    ~TcpPort() override { close(); }

    bool open(QString *error) override
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // Listens on the loopback address only.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The calls run in order and stop at the first failure, so errno belongs to the call that
        // failed.
        if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            *error = systemError(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
            close();
            return false;
        }
        // Coming back after vanishing, the adapter must be found on the same port again.
        port = ntohs(address.sin_port);
        return true;
    }

    // The listener goes first: a client that reconnects the moment it sees its hang-up must
    // find the port closed.
    void close() override
    {
        closeFd(listener);
        closeFd(client);
    }

    QString address() const override { return QStringLiteral("127.0.0.1:%1").arg(port); }

    void addPollFds(std::vector<pollfd> &fds) const override
    {
        // The client is listed before the listener, so its data is read before a newcomer is
        // handled.
        if (client >= 0)
            fds.push_back({client, POLLIN, 0});
        if (listener >= 0)
            fds.push_back({listener, POLLIN, 0});
    }

    void serve(const std::vector<pollfd> &fds, Adapter &adapter, qint64 now) override
    {
        for (const pollfd &p : fds) {
            // Hang-up and error events are taken too, so that the read below returns 0 or −1 and
            // the client is dropped.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (p.fd == client) {
                char buffer[512];
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n > 0) {
                    adapter.receive(QByteArrayView(buffer, n), now);
                } else if (n == 0 || errno != EAGAIN) {
                    closeFd(client);
                    adapter.dropClient();
                }
            } else if (p.fd == listener) {
                int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (peer < 0)
                    continue;
                // A second client is accepted and then closed at once, so it sees its connection
                // end rather than hang in the backlog.
                if (client >= 0) {
                    closeFd(peer);
                    continue;
                }
                const int on = 1;
                // Disables Nagle's algorithm so short answers such as the prompt leave at once
                // instead of waiting to be joined with later bytes.
                setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                client = peer;
            }
        }
    }

    void write(const QByteArray &bytes) override
    {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. On EAGAIN the
        // bytes are dropped; any other error closes the client.
        if (client >= 0 &&
            ::send(client, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) < 0 &&
            errno != EAGAIN)
            closeFd(client);
    }

    // A TCP client has no serial speed.
    int clientBaud() const override { return 0; }

private:
    quint16 port;
    int listener = -1;
    int client = -1;
};

} // namespace

// Exits with 2 for a bad command line, 1 when the signal descriptor or the port cannot be set up,
// and 0 after SIGTERM or SIGINT.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString error;
    const auto commandLine = parseCommandLine(app.arguments(), &error);
    if (!commandLine) {
        std::fprintf(stderr, "elm327-emu: %s\n", qPrintable(error));
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The signals are blocked so they arrive through stopFd instead of killing the process. The
    // loop then ends normally and close() removes the pseudo-terminal link.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    std::unique_ptr<Port> port;
    if (commandLine->tcpPort)
        port = std::make_unique<TcpPort>(*commandLine->tcpPort);
    else
        port = std::make_unique<PtyPort>(commandLine->ptyLink);
    if (stopFd < 0 || !port->open(&error)) {
        std::fprintf(stderr, "elm327-emu: %s\n", qPrintable(error));
        return 1;
    }

    Adapter adapter(commandLine->adapter, nowMs());
    // The "ready" line carries the real address, which matters for --tcp 0. It is flushed because
    // stdout is fully buffered when it goes to a pipe.
    std::printf("ready %s\n", qPrintable(port->address()));
    std::fflush(stdout);

    bool vanished = false;
    std::optional<qint64> backAt;
    for (;;) {
        qint64 now = nowMs();
        if (!vanished && adapter.vanishAt() && now >= *adapter.vanishAt()) {
            // vanished is never cleared, so the port vanishes once per run at most.
            vanished = true;
            port->close();
            adapter.dropClient();
            backAt = now + adapter.vanishForMs();
            std::fprintf(stderr, "elm327-emu: port gone\n");
        }
        if (backAt && now >= *backAt) {
            if (port->open(&error)) {
                backAt.reset();
                // The adapter is powered on again only after the port is back, so a returning
                // client meets a fresh adapter.
                adapter.powerOn();
                std::fprintf(stderr, "elm327-emu: port back at %s\n", qPrintable(port->address()));
            } else {
                // If reopening fails, for instance because the port is still taken, it is retried
                // every 100 ms.
                backAt = now + 100;
            }
        }

        // stopFd comes first so that fds[0] below is always the stop signal.
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}};
        port->addPollFds(fds);
        std::optional<qint64> wakeAt = adapter.nextOutputAt();
        // poll wakes at the earliest of the next due output, the vanish time (only before
        // vanishing) and the return time. For example, output due in 30 ms and a vanish in 500 ms
        // give a timeout of 30.
        for (const auto &at : {vanished ? std::optional<qint64>() : adapter.vanishAt(), backAt}) {
            if (at && (!wakeAt || *at < *wakeAt))
                wakeAt = at;
        }
        // The timeout is limited to 0..60000 ms; −1 waits until a descriptor is ready when nothing
        // is scheduled.
        const int timeout = wakeAt ? int(std::clamp<qint64>(*wakeAt - now, 0, 60000)) : -1;
        // EINTR just starts another turn of the loop; any other poll failure ends the program.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;

        // The clock is read again after poll, so the input is stamped with the time it was
        // actually read.
        now = nowMs();
        port->serve(fds, adapter, now);
        // This runs on every wake-up, including a plain timeout, because a timeout usually means
        // output has become due.
        const QByteArray out = adapter.takeOutput(now, port->clientBaud());
        if (!out.isEmpty())
            port->write(out);
    }
    port->close();
    return 0;
}
