#include "client.h"
#include "endpoint.h"
#include "frame.h"
#include "server.h"

#include "rawconnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hostlink;

namespace {

// A bound socket whose owner is gone: what a killed program leaves behind.
void leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

// Where a program's endpoint lives and who may take or reach it.
class tst_Endpoint : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void foreignUserRefused();
    void foreignListenerRefused();
    void silentConnectionsLeaveRoomForHost();
    void staleEndpointReclaimed();
    void secondInstanceRefused();
    void runtimeDirectoryMustBePrivate();
    void runtimeDirectoryWithoutXdg();

private:
    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_Endpoint::init()
{
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_Endpoint::cleanup()
{
    runtime_.reset();
    qunsetenv("XDG_CACHE_HOME");
}

void tst_Endpoint::foreignUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    Server server;
    int handled = 0;
    server.setPacketHandler([&](const HostPacket &) { return ++handled; });
    server.listen(Program::PidGrid);
    // Open the way through the file system, so that only the peer check stands in the way.
    const QByteArray directory = QFile::encodeName(QFileInfo(server.socketPath()).path());
    QCOMPARE(::chmod(directory.constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(runtime_->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(server.socketPath()).constData(), 0777), 0);

    // The child makes only plain system calls: nothing else is safe after fork().
    const QByteArray frame = encodeFrame(FrameKind::Packet, ptData, "%RPM%,1;");
    const QByteArray path = QFile::encodeName(server.socketPath());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = rawConnect(path);
        if (fd < 0)
            ::_exit(11);
        const timeval patience{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        // Refused at once, the connection may be gone before the frame is written.
        if (::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 1 : 13);
        char reply[FrameHeaderSize];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 12);
    }
    int status = 0;
    bool reaped = false;
    auto reap = [&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; };
    QTRY_VERIFY_WITH_TIMEOUT(reap(), 10000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1);
    QCOMPARE(handled, 0);
}

// Another user who can write to the runtime directory puts a socket of their own where the
// program's belongs: the host sends nothing to it.
void tst_Endpoint::foreignListenerRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QCOMPARE(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    const QString path = open.filePath(QStringLiteral("pidgrid.sock"));
    const QByteArray native = QFile::encodeName(path);

    // The child makes only plain system calls: nothing else is safe after fork(). It answers
    // whatever it is sent, and tells by its status whether anything came.
    const QByteArray reply = encodeFrame(FrameKind::Reply, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(11);
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            ::_exit(12);
        const int fd = ::accept(listener, nullptr, nullptr);
        const timeval patience{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char request[64];
        const ssize_t n = ::recv(fd, request, sizeof request, 0);
        if (n <= 0)
            ::_exit(0);
        [[maybe_unused]] const ssize_t sent = ::send(fd, reply.constData(), 16, MSG_NOSIGNAL);
        ::_exit(1);
    }
    QTRY_VERIFY(QFileInfo(path).exists());

    QString refusal;
    try {
        Client client;
        client.connectTo(path);
        client.sendPacket(ptData, "%RPM%,1;", 5000);
    } catch (const EndpointError &error) {
        refusal = QString::fromLocal8Bit(error.what());
    } catch (const TransportError &error) {
        refusal = QStringLiteral("transport: ") + QString::fromLocal8Bit(error.what());
    }
    int status = 0;
    bool reaped = false;
    auto reap = [&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; };
    QTRY_VERIFY_WITH_TIMEOUT(reap(), 15000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(refusal.startsWith(path + " is served by another user"), qPrintable(refusal));
}

// Connections opened and left silent by a program of the user's own fill the server up; the
// host still gets in, and a connection closed to make room tells its client why.
void tst_Endpoint::silentConnectionsLeaveRoomForHost()
{
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t needed = 3 * Server::MaxConnections;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        QSKIP("the descriptor limit is too low for both ends of the connections");
    const rlimit saved = limit;
    limit.rlim_cur = needed;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    QList<int> silent;
    const auto restore = qScopeGuard([&] {
        for (int fd : std::as_const(silent))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });

    Server server;
    server.setPacketHandler([](const HostPacket &) { return 1; });
    server.listen(Program::PidGrid);
    const QString path = server.socketPath();
    // Each client is used by one thread at a time; the main thread runs the server meanwhile.
    const auto sendFrom = [](Client &client, std::atomic<int> &result, std::string &failure) {
        try {
            result = client.sendPacket(ptData, "%RPM%,1;", 10000);
        } catch (const std::exception &error) {
            failure = error.what();
            result = -100;
        }
    };

    Client early;
    std::atomic<int> earlyResult = 0;
    std::string earlyFailure;
    early.connectTo(path);
    std::thread first([&] { sendFrom(early, earlyResult, earlyFailure); });
    QTRY_COMPARE(earlyResult.load(), 1);
    first.join();

    for (int i = 0; i < Server::MaxConnections; ++i) {
        const int fd = rawConnect(QFile::encodeName(path));
        QVERIFY(fd >= 0);
        silent.append(fd);
    }
    QTRY_COMPARE(server.connectionCount(), Server::MaxConnections);

    Client late;
    std::atomic<int> lateResult = 0;
    std::string lateFailure;
    std::thread second([&] {
        late.connectTo(path);
        sendFrom(late, lateResult, lateFailure);
    });
    QTRY_VERIFY(lateResult.load() != 0);
    second.join();
    QVERIFY2(lateResult.load() == 1, lateFailure.c_str());
    QCOMPARE(server.connectionCount(), Server::MaxConnections);

    earlyResult = 0;
    std::thread again([&] { sendFrom(early, earlyResult, earlyFailure); });
    QTRY_VERIFY(earlyResult.load() != 0);
    again.join();
    QVERIFY2(earlyFailure.find("the program has too many connections") == 0, earlyFailure.c_str());
}

void tst_Endpoint::staleEndpointReclaimed()
{
    leaveStaleSocket(endpointPath(Program::Visual));
    Server server;
    server.setPacketHandler([](const HostPacket &) { return 1; });
    server.listen(Program::Visual);
    std::atomic<qint32> result = 0;
    std::thread host([&] {
        Client client;
        client.connectTo(Program::Visual);
        result = client.sendPacket(ptData, "x;");
    });
    QTRY_COMPARE(result.load(), 1);
    host.join();
}

void tst_Endpoint::secondInstanceRefused()
{
    Server first;
    first.listen(Program::PidGrid);
    Server second;
    QVERIFY_THROWS_EXCEPTION(EndpointError, second.listen(Program::PidGrid));
    // The first copy's endpoint survives the attempt.
    const int fd = rawConnect(QFile::encodeName(first.socketPath()));
    QVERIFY(fd >= 0);
    ::close(fd);
}

void tst_Endpoint::runtimeDirectoryMustBePrivate()
{
    const QString directory = runtimeDirectory();
    QCOMPARE(QFileInfo(directory).permissions() & 0x0077, 0);
    QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0750), 0);
    QVERIFY_THROWS_EXCEPTION(EndpointError, runtimeDirectory());
    QVERIFY(QFile::remove(directory) || QDir(directory).removeRecursively());
    QVERIFY(QFile::link("/tmp", directory));
    QVERIFY_THROWS_EXCEPTION(EndpointError, runtimeDirectory());
}

// Without XDG_RUNTIME_DIR the endpoints live in the user's cache directory: a name in /tmp that
// another user took first cannot keep the programs from starting. What belongs to someone else
// is refused there as well.
void tst_Endpoint::runtimeDirectoryWithoutXdg()
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString cache = runtime_->filePath(QStringLiteral("cache"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString expected = cache + QStringLiteral("/kavrogauges");

    QCOMPARE(runtimeDirectory(), expected);
    QCOMPARE(QFileInfo(expected).permissions() & 0x0077, 0);
    Server server;
    server.listen(Program::Visual);
    QCOMPARE(server.socketPath(), expected + QStringLiteral("/visual.sock"));

    if (::geteuid() != 0)
        return;
    QCOMPARE(::chown(QFile::encodeName(expected).constData(), 65534, 65534), 0);
    QVERIFY_THROWS_EXCEPTION(EndpointError, runtimeDirectory());
}

QTEST_MAIN(tst_Endpoint)
#include "tst_endpoint.moc"
