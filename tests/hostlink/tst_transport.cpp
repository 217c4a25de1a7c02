/*
 * Runs Server and Client against each other over Unix-domain sockets, with each test in a fresh
 * temporary directory set as XDG_RUNTIME_DIR, where the endpoints are made. Client calls block
 * until their reply, so they run on a std::thread while the test thread spins its event loop
 * through QTRY_* macros, and the Server, which lives on the test thread, handles requests there.
 * The kavro-host tool is run as a QProcess, either against a live Server or against a listener
 * that never answers. Raw sockets from rawConnect play broken, stalled and greedy clients,
 * checking that the server drops bad streams, stops reading when replies or a held request back
 * up, and keeps serving everyone else.
 */
#include "client.h"
#include "endpoint.h"
#include "frame.h"
#include "server.h"

#include "rawconnect.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace hostlink;

namespace {

// Pushes copies of chunk at the endpoint without ever reading a reply, letting the server run
// between tries, until total bytes are sent or the server takes no more: the kernel's buffers
// are full because the server has stopped reading. Returns the bytes sent; peakHeld is the most
// the server held meanwhile.
qint64 flood(int fd, const QByteArray &chunk, qint64 total, const Server &server, qint64 &peakHeld)
{
    qint64 sent = 0;
    int refused = 0;
    // 200 refusals in a row, each with a chance for the server to read, are taken to mean that it
    // has stopped reading.
    while (sent < total && refused < 200) {
        // Resumes where the last partial send stopped, so the stream stays made of whole frames:
        // with a 100-byte chunk and 250 bytes sent, the next send starts at offset 50 and covers
        // the chunk's last 50 bytes.
        const qsizetype offset = qsizetype(sent % chunk.size());
        // MSG_DONTWAIT makes a full buffer fail at once instead of blocking the thread the server
        // runs on; MSG_NOSIGNAL turns a closed socket into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, chunk.constData() + offset, size_t(chunk.size() - offset),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            refused = 0;
        } else {
            ++refused;
        }
        // The Server shares this thread, so it only reads and answers inside processEvents.
        QCoreApplication::processEvents();
        peakHeld = std::max(peakHeld, server.heldBytes());
    }
    return sent;
}

// The most a connection may hold in these tests: the frame being received, what one read from
// its socket brought (a socket buffer, far less than a frame), the read-ahead of a connection
// that waits and the replies left unread.
constexpr qint64 MaxHeld =
    FrameHeaderSize + MaxPayload + Server::ReadAhead + Server::ReplyBacklog + FrameHeaderSize;

// Reads whatever replies have arrived, without waiting; returns the bytes read so far.
qint64 readReplies(int fd, qint64 &received)
{
    char buffer[64 * 1024];
    ssize_t n;
    // Stops at the first recv that would block or finds the peer closed. received is cumulative,
    // so QTRY_* can call this repeatedly until the total matches.
    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        received += n;
    return received;
}

} // namespace

class tst_Transport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip();
    void privateMessages();
    void kavroHost_data();
    void kavroHost();
    void kavroHostTimesOut_data();
    void kavroHostTimesOut();
    void misbehavingClientsDoNotStopService();
    void unreadRepliesStopReading();
    void inputWaitsWhileARequestIsHeld();
    void senderGoneWhileHandlerWaits();

private:
    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_Transport::init()
{
    // A fresh directory per test keeps socket paths from clashing with earlier tests or with a
    // running session.
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_Transport::cleanup()
{
    runtime_.reset();
    qunsetenv("XDG_CACHE_HOME");
}

void tst_Transport::roundTrip()
{
    Server server;
    QList<HostPacket> received;
    server.setPacketHandler([&](const HostPacket &packet) {
        received.append(packet);
        // The result is the packet type, or -1 for text starting with "bad", so each reply shows
        // both that the handler ran and that its result came back.
        return packet.text.startsWith("bad") ? -1 : qint32(packet.type);
    });
    server.listen(Program::Visual);
    QCOMPARE(server.socketPath(), QDir(runtime_->path()).filePath("kavrogauges/visual.sock"));

    const QByteArray highBytes("%CLT%,\xb0\xe9\xff;");
    std::atomic<bool> done = false;
    QList<qint32> results;
    // sendPacket blocks until its reply, which the Server can only send from the test thread's
    // event loop, spun by QTRY_VERIFY below.
    std::thread host([&] {
        Client client;
        client.connectTo(Program::Visual);
        results.append(client.sendPacket(ptData, highBytes));
        // The text is given with an explicit length of 11, so it holds a NUL and bytes after it.
        results.append(client.sendPacket(ptInit, QByteArray("3;a;b\0after", 11)));
        results.append(client.sendPacket(77, "bad"));
        results.append(client.sendPacket(ptData, QByteArray(MaxPayload, 'x')));
        done = true;
    });
    QTRY_VERIFY(done);
    host.join();

    // ptData yields 1 and ptInit 0 as their types, and "bad" yields -1, which comes back as a
    // signed result.
    QCOMPARE(results, (QList<qint32>{1, 0, -1, 1}));
    QCOMPARE(received.size(), 4);
    QCOMPARE(received[0].text, highBytes);
    // The handler sees the text only up to the NUL.
    QCOMPARE(received[1].text, QByteArray("3;a;b"));
    QCOMPARE(received[2].type, 77u);
    QCOMPARE(received[3].text.size(), MaxPayload);
}

void tst_Transport::privateMessages()
{
    Server server;
    QByteArrayList messages;
    server.setMessageHandler([&](quint32 message, QByteArrayView text) {
        messages.append(QByteArray::number(message) + ':' + text.toByteArray());
        // Messages without text reach the handler with an empty view; the status message carries
        // the encoded HostStatus as its text.
        return message == WM_HOSTSTATUS ? 1 : 0;
    });
    server.listen(Program::PidGrid);
    std::atomic<bool> done = false;
    qint32 statusResult = 0;
    std::thread host([&] {
        Client client;
        client.connectTo(Program::PidGrid);
        client.postMessage(WM_HIDEALLPIDS);
        client.postMessage(WM_CHECKINGON);
        statusResult = client.postStatus({HostStatus::State::Stopped, 5, "adapter lost; retrying"});
        done = true;
    });
    QTRY_VERIFY(done);
    host.join();
    // 1124, 1126 and 1127 are WM_HIDEALLPIDS, WM_CHECKINGON and WM_HOSTSTATUS, and they arrive in
    // the order they were posted.
    QCOMPARE(messages, (QByteArrayList{"1124:", "1126:", "1127:stopped;5;adapter lost; retrying"}));
    QCOMPARE(statusResult, 1);
}

void tst_Transport::kavroHost_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("received");

    // Each row gives kavro-host's arguments, its stdin, the expected exit code and stdout, and
    // what the Server's handler saw. The exit codes used here are 0 for done, 2 for a refused
    // argument or command, and 3 for no server to reach.
    QTest::newRow("send text") << QStringList{"send", "--to", "visual", "1", "%RPM%,800;"}
                               << QByteArray() << 0 << QByteArray("1\n")
                               << QByteArray("1:%RPM%,800;");
    // With no text argument, the packet text is read from stdin, and the type name init is sent as
    // 0.
    QTest::newRow("send from stdin")
        << QStringList{"send", "--to", "visual", "init"}
        << QByteArray("1;%RPM%;\"Engine Speed\";1;") << 0 << QByteArray("1\n")
        << QByteArray("0:1;%RPM%;\"Engine Speed\";1;");
    QTest::newRow("result -1") << QStringList{"send", "--to", "visual", "1", "fail"} << QByteArray()
                               << 0 << QByteArray("-1\n") << QByteArray("1:fail");
    // checking-off posts message 1125 with no text; the printed 0 is the handler's result.
    QTest::newRow("post") << QStringList{"post", "--to", "visual", "checking-off"} << QByteArray()
                          << 0 << QByteArray("0\n") << QByteArray("message 1125");
    QTest::newRow("status") << QStringList{"status",        "--to", "visual",       "--stopped",
                                           "--stale-after", "3",    "ignition off?"}
                            << QByteArray() << 0 << QByteArray("1\n")
                            << QByteArray("message 1127 stopped;3;ignition off?");
    QTest::newRow("status, bad stale time")
        << QStringList{"status", "--to", "visual", "--stale-after", "-1", "x"} << QByteArray() << 2
        << QByteArray() << QByteArray();
    // There is no --to here, and the only server listens for Visual, so the tool finds nothing to
    // connect to.
    QTest::newRow("not running") << QStringList{"send", "data", "x"} << QByteArray() << 3
                                 << QByteArray() << QByteArray();
    QTest::newRow("unknown program") << QStringList{"send", "--to", "radio", "1", "x"}
                                     << QByteArray() << 2 << QByteArray() << QByteArray();
    QTest::newRow("bad type") << QStringList{"send", "--to", "visual", "-1", "x"} << QByteArray()
                              << 2 << QByteArray() << QByteArray();
    QTest::newRow("unknown command")
        << QStringList{"receive"} << QByteArray() << 2 << QByteArray() << QByteArray();
}

void tst_Transport::kavroHost()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, received);

    Server server;
    QByteArray seen;
    server.setPacketHandler([&](const HostPacket &packet) {
        seen = QByteArray::number(packet.type) + ':' + packet.text;
        return packet.text == "fail" ? -1 : 1;
    });
    server.setMessageHandler([&](quint32 message, QByteArrayView text) {
        seen = "message " + QByteArray::number(message);
        if (!text.isEmpty())
            seen += ' ' + text.toByteArray();
        return message == WM_HOSTSTATUS ? 1 : 0;
    });
    server.listen(Program::Visual);

    QProcess host;
    host.start(KAVRO_HOST_BINARY, arguments);
    QVERIFY(host.waitForStarted());
    host.write(input);
    host.closeWriteChannel();
    // QTRY_COMPARE spins the event loop while waiting, which is what lets the Server answer the
    // tool.
    QTRY_COMPARE(host.state(), QProcess::NotRunning);
    QCOMPARE(host.exitCode(), exitCode);
    QCOMPARE(host.readAllStandardOutput(), output);
    QCOMPARE(seen, received);
    if (exitCode != 0)
        QVERIFY(host.readAllStandardError().startsWith("kavro-host: "));
}

void tst_Transport::kavroHostTimesOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("waiting for the answer")
        << QStringList{"send", "--timeout", "200", "1", "x;"} << QByteArray();
    // More than the socket buffers take while nobody reads.
    QTest::newRow("sending") << QStringList{"send", "--timeout", "200", "1"}
                             << QByteArray(MaxPayload, 'x');
}

void tst_Transport::kavroHostTimesOut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);

    // A listener that never answers, nor even takes the connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // kavro-host gets no --to; the test expects it to reach this PidGrid path and time out with
    // exit code 4, rather than fail to connect.
    const QByteArray path = QFile::encodeName(endpointPath(Program::PidGrid));
    // address was zeroed, so the copied path stays NUL-terminated when it is shorter than
    // sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The backlog lets the client's connect succeed even though accept is never called.
    QCOMPARE(::listen(fd, 4), 0);
    const auto closeListener = qScopeGuard([fd] { ::close(fd); });

    QProcess host;
    host.start(KAVRO_HOST_BINARY, arguments);
    QVERIFY(host.waitForStarted());
    host.write(input);
    host.closeWriteChannel();
    // Ten seconds leaves ample room over the 200 ms time-out, so a hang shows up as a failure here
    // rather than as a stuck test.
    QVERIFY2(host.waitForFinished(10000), "the time-out did not end kavro-host");
    QCOMPARE(host.exitCode(), 4);
    QVERIFY(host.readAllStandardError().contains(" in time"));
}

void tst_Transport::misbehavingClientsDoNotStopService()
{
    Server server;
    server.setPacketHandler([](const HostPacket &) { return 1; });
    server.listen(Program::Visual);
    const QString path = server.socketPath();

    const int garbage = rawConnect(QFile::encodeName(path));
    const int oversized = rawConnect(QFile::encodeName(path));
    const int stalled = rawConnect(QFile::encodeName(path));
    const int silent = rawConnect(QFile::encodeName(path));
    QVERIFY(garbage >= 0 && oversized >= 0 && stalled >= 0 && silent >= 0);
    QVERIFY(::write(garbage, "GET / HTTP/1.0\r\n\r\n", 18) > 0);
    // The first 12 bytes of a valid packet header, followed by a length field whose value is far
    // above any allowed payload.
    QByteArray huge = encodeFrame(FrameKind::Packet, 1).left(12);
    huge += QByteArray("\xff\xff\xff\x7f", 4);
    QVERIFY(::write(oversized, huge.constData(), size_t(huge.size())) > 0);
    // The frame is cut before the end of its payload, so the server must wait for the rest.
    const QByteArray half = encodeFrame(FrameKind::Packet, 1, "a;b;").left(18);
    QVERIFY(::write(stalled, half.constData(), size_t(half.size())) > 0);

    // The broken streams are closed; the stalled and silent ones just wait.
    auto closedByServer = [](int fd) {
        char byte;
        // recv returning 0 means the server has closed its side; -1 with nothing to read means the
        // socket is still open.
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    QTRY_VERIFY(closedByServer(garbage));
    QTRY_VERIFY(closedByServer(oversized));
    // This is checked once, not retried, because the socket must still be open now.
    QVERIFY(!closedByServer(stalled));

    std::atomic<qint32> result = 0;
    std::thread host([&] {
        Client client;
        client.connectTo(path);
        result = client.sendPacket(ptData, "%RPM%,1;");
    });
    QTRY_COMPARE(result.load(), 1);
    host.join();

    for (int fd : {garbage, oversized, stalled, silent})
        ::close(fd);
    // Closing all four sockets must leave the server with no connections, the stalled and silent
    // ones included.
    QTRY_COMPARE(server.connectionCount(), 0);
}

void tst_Transport::unreadRepliesStopReading()
{
    Server server;
    qint64 handled = 0;
    server.setMessageHandler([&](quint32, QByteArrayView) {
        ++handled;
        return 0;
    });
    server.listen(Program::PidGrid);
    const int fd = rawConnect(QFile::encodeName(server.socketPath()));
    QVERIFY(fd >= 0);
    const auto closeClient = qScopeGuard([fd] { ::close(fd); });

    // Each request is a header-only message frame, and so is each reply, so byte counts and frame
    // counts convert by FrameHeaderSize.
    const QByteArray requests = encodeFrame(FrameKind::Message, WM_HIDEALLPIDS).repeated(4096);
    // 16 MiB is far more than the socket buffers plus what the server may hold, so the flood must
    // be refused before it ends.
    const qint64 total = 16 * 1024 * 1024;
    qint64 peak = 0;
    const qint64 sent = flood(fd, requests, total, server, peak);
    QVERIFY2(sent < total, "the server read every request while its replies piled up");
    QVERIFY2(peak <= MaxHeld, qPrintable(QString::number(peak)));

    // Taking the replies lets the server go on: every whole request is answered.
    const qint64 requested = sent / FrameHeaderSize;
    qint64 received = 0;
    QTRY_COMPARE_WITH_TIMEOUT(readReplies(fd, received), requested * FrameHeaderSize, 30000);
    QCOMPARE(handled, requested);
}

// A handler that opens a message box holds its reply, and with it the host, for as long as
// the box is open; a client that goes on sending meanwhile is not read beyond the read-ahead.
void tst_Transport::inputWaitsWhileARequestIsHeld()
{
    Server server;
    int fd = -1;
    int handled = 0;
    qint64 sent = 0;
    qint64 peak = 0;
    const QByteArray packet = encodeFrame(FrameKind::Packet, ptData, QByteArray(MaxPayload, '7'));
    const qint64 total = 64 * packet.size();
    // The handler floods from inside itself, so while the "hold" request is unanswered the server
    // may take no more than its read-ahead.
    server.setPacketHandler([&](const HostPacket &received) {
        if (received.text == "hold")
            sent = flood(fd, packet, total, server, peak);
        // handled is counted only after flood returns, so handled reaching 1 means the flood is
        // done.
        ++handled;
        return 1;
    });
    server.listen(Program::Visual);
    // fd is set after listen; the handler captures it by reference and only runs later.
    fd = rawConnect(QFile::encodeName(server.socketPath()));
    QVERIFY(fd >= 0);
    const auto closeClient = qScopeGuard([fd] { ::close(fd); });

    const QByteArray hold = encodeFrame(FrameKind::Packet, ptData, "hold");
    QCOMPARE(::write(fd, hold.constData(), size_t(hold.size())), hold.size());
    QTRY_VERIFY(handled >= 1);
    QVERIFY2(sent < total, "the server read on while a request was held");
    QVERIFY2(peak <= MaxHeld, qPrintable(QString::number(peak)));

    // Once the held request is answered, the packets that arrived whole are handled in turn.
    const qint64 whole = sent / packet.size();
    qint64 received = 0;
    QTRY_COMPARE(readReplies(fd, received), (1 + whole) * FrameHeaderSize);
    QCOMPARE(handled, 1 + whole);
}

void tst_Transport::senderGoneWhileHandlerWaits()
{
    Server server;
    int handled = 0;
    // Waits in an event loop of its own, as a message box does, until its sender has gone.
    server.setPacketHandler([&](const HostPacket &packet) {
        ++handled;
        if (packet.text == "wait") {
            QEventLoop loop;
            QTimer check;
            // Polled every 10 ms rather than signalled, the loop ends once the server has dropped
            // the closed connection.
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (server.connectionCount() == 0)
                    loop.quit();
            });
            check.start(10);
            loop.exec();
        }
        return 1;
    });
    server.listen(Program::Visual);

    const int leaving = rawConnect(QFile::encodeName(server.socketPath()));
    QVERIFY(leaving >= 0);
    const QByteArray frame = encodeFrame(FrameKind::Packet, ptData, "wait");
    QVERIFY(::write(leaving, frame.constData(), size_t(frame.size())) == frame.size());
    ::close(leaving);
    QTRY_COMPARE(handled, 1);

    // A new client afterwards shows that the server still accepts and answers after dropping a
    // connection whose handler was running.
    std::atomic<qint32> result = 0;
    std::thread host([&] {
        Client client;
        client.connectTo(server.socketPath());
        result = client.sendPacket(ptData, "%RPM%,1;");
    });
    QTRY_COMPARE(result.load(), 1);
    host.join();
    QTRY_COMPARE(server.connectionCount(), 0);
}

QTEST_MAIN(tst_Transport)
#include "tst_transport.moc"
