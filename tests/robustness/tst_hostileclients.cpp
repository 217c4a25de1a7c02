// Hostile and broken clients against the real programs: broken frames, clients that stall, say
// nothing, or leave while their packet is handled, hundreds of connections at once, more
// connections than the program has descriptors, and a process of another user. The programs
// stay up, keep answering a well-behaved host, and hold no more descriptors or memory after
// round upon round of it.

#include "client.h"
#include "frame.h"
#include "hostpacket.h"
#include "programprocess.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using hostlink::encodeFrame;
using hostlink::FrameKind;

Q_DECLARE_METATYPE(ProgramProcess::Program)

namespace {

constexpr int ReplyTimeout = 10000;

// The well-behaved host: one connection that sends what a real host sends. The grid program
// ends itself 17 s after the last DATA packet, so the tests feed it between their steps.
class Host
{
public:
    explicit Host(ProgramProcess &program) : program_(program) {}

    // Connects and, for the grid program, announces the PIDs that feed() sends.
    bool introduce()
    {
        client_.connectTo(program_.socketPath());
        // An answer shows that the program has taken the connection.
        if (program_.program() == ProgramProcess::Program::Visual)
            return feed() == 1;
        return client_.sendPacket(hostlink::ptInit,
                                  R"(3;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;)"
                                  R"(%TPS%;"Throttle Pos";3;)",
                                  ReplyTimeout) == 1;
    }

    // One DATA packet; its answer, or 99 when none came.
    qint32 feed()
    {
        ++sent_;
        const QByteArray text = "%RPM%," + QByteArray::number(800 + sent_ % 5000) + ";%MPH%," +
                                QByteArray::number(sent_ % 120) + ";%TPS%,12;";
        try {
            return client_.sendPacket(hostlink::ptData, text, ReplyTimeout);
        } catch (const hostlink::TransportError &error) {
            lastError = error.what();
            return 99;
        }
    }

    // Why the last packet went unanswered.
    std::string lastError;

private:
    ProgramProcess &program_;
    hostlink::Client client_;
    int sent_ = 0;
};

QByteArray withByte(QByteArray frame, int offset, char value)
{
    frame[offset] = value;
    return frame;
}

// A packet header that announces the given payload length.
QByteArray headerWithLength(quint32 length)
{
    QByteArray header = encodeFrame(FrameKind::Packet, hostlink::ptData).left(12);
    for (int i = 0; i < 4; ++i)
        header += char((length >> (8 * i)) & 0xff);
    return header;
}

// A packet that keeps the program busy for a while: the dashboard logs and converts 256 long
// items, the grid program builds a full grid of 60 value windows.
QByteArray slowPacket(ProgramProcess::Program program)
{
    if (program == ProgramProcess::Program::Visual) {
        QByteArray text;
        for (int i = 0; i < 255; ++i)
            text += "%MPH%," + QByteArray(4000, char('1' + i % 9)) + ';';
        return encodeFrame(FrameKind::Packet, hostlink::ptData, text);
    }
    QByteArray text = "60;";
    for (int k = 1; k <= 60; ++k)
        text += "%P" + QByteArray::number(k) + "%;\"PID " + QByteArray::number(k) + "\";" +
                QByteArray::number(k) + ';';
    return encodeFrame(FrameKind::Packet, hostlink::ptInit, text);
}

void closeAll(std::vector<int> &fds)
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

} // namespace

class tst_HostileClients : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundsLeaveNoTrace_data();
    void roundsLeaveNoTrace();
    void moreConnectionsThanDescriptors_data();
    void moreConnectionsThanDescriptors();
    void otherUserRefused_data();
    void otherUserRefused();

private:
    void addPrograms();
    void hostileRound(ProgramProcess &program, Host &host);
};

void tst_HostileClients::initTestCase()
{
    // The test itself holds more than a thousand sockets at once.
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2048)
        QSKIP("needs a hard limit of at least 2048 open files");
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? 4096 : std::max<rlim_t>(limit.rlim_cur, 2048);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

void tst_HostileClients::addPrograms()
{
    QTest::addColumn<ProgramProcess::Program>("which");
    QTest::newRow("visual") << ProgramProcess::Program::Visual;
    QTest::newRow("pidgrid") << ProgramProcess::Program::PidGrid;
}

void tst_HostileClients::hostileRound(ProgramProcess &program, Host &host)
{
    const QString path = program.socketPath();
    const QByteArray good = encodeFrame(FrameKind::Packet, hostlink::ptData, "%RPM%,1;");

    // Broken frames: each connection is closed without a reply as soon as its header gives
    // it away, before any payload it announces.
    QByteArray garbage(64, Qt::Uninitialized);
    for (char &byte : garbage)
        byte = char(QRandomGenerator::global()->bounded(256));
    garbage[0] = 'X';
    const std::pair<const char *, QByteArray> broken[] = {
        {"random bytes", garbage},
        {"another protocol", "GET / HTTP/1.0\r\n\r\n"},
        {"version 2", withByte(good, 4, 2)},
        {"unknown kind", withByte(good, 5, 3)},
        {"reserved bytes set", withByte(good, 6, 1)},
        {"a reply frame", encodeFrame(FrameKind::Reply, 1)},
        {"message with payload", withByte(good, 5, 2)},
        {"length 1 MiB + 1", headerWithLength(quint32(hostlink::MaxPayload) + 1)},
        {"length 4 GiB - 1", headerWithLength(0xffffffffu)},
        {"good frame, then garbage", good + "garbage"},
    };
    for (const auto &[what, bytes] : broken) {
        const int fd = raw::connectTo(path);
        QVERIFY2(fd >= 0, what);
        QVERIFY2(raw::sendAll(fd, bytes), what);
        if (bytes.startsWith(good))
            QCOMPARE(raw::readReply(fd, ReplyTimeout).value_or(99), 1);
        QTRY_COMPARE_WITH_TIMEOUT(raw::peerState(fd), QByteArray("closed"), ReplyTimeout);
        ::close(fd);
    }

    // Clients that stall in the middle of a frame or say nothing only hold their own
    // connection; one that leaves in the middle of a frame is simply gone.
    std::vector<int> idle;
    for (const QByteArray &start :
         {good.left(10), good.left(good.size() - 3), QByteArray(), headerWithLength(5000)}) {
        const int fd = raw::connectTo(path);
        QVERIFY(fd >= 0);
        QVERIFY(raw::sendAll(fd, start));
        idle.push_back(fd);
    }
    const int leaving = raw::connectTo(path);
    QVERIFY(leaving >= 0);
    QVERIFY(raw::sendAll(leaving, headerWithLength(100) + QByteArray(40, 'x')));
    ::close(leaving);
    QCOMPARE(host.feed(), 1);
    for (int fd : idle)
        QCOMPARE(raw::peerState(fd), QByteArray("open"));

    // Clients that leave while their packet is being handled: the reply has nowhere to go.
    const QByteArray slow = slowPacket(program.program());
    for (int i = 0; i < 5; ++i) {
        const int fd = raw::connectTo(path);
        QVERIFY(fd >= 0);
        QVERIFY(raw::sendAll(fd, slow));
        ::close(fd);
    }
    QCOMPARE(host.feed(), 1);

    // A few hundred connections at once, each with a packet: every one is answered.
    std::vector<int> crowd;
    for (int i = 0; i < 300; ++i) {
        const int fd = raw::connectTo(path);
        QVERIFY(fd >= 0);
        crowd.push_back(fd);
    }
    for (int fd : crowd)
        QVERIFY(raw::sendAll(fd, good));
    for (int fd : crowd)
        QCOMPARE(raw::readReply(fd, ReplyTimeout).value_or(99), 1);
    closeAll(crowd);
    // And a few hundred that come and go at once.
    for (int i = 0; i < 300; ++i) {
        const int fd = raw::connectTo(path);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    closeAll(idle);
    QCOMPARE(host.feed(), 1);
}

void tst_HostileClients::roundsLeaveNoTrace_data()
{
    addPrograms();
}

void tst_HostileClients::roundsLeaveNoTrace()
{
    QFETCH(ProgramProcess::Program, which);
    ProgramProcess program(which);
    QVERIFY2(program.start(), qPrintable(program.error()));
    Host host(program);
    QVERIFY(host.introduce());

    const int descriptors = program.descriptorCount();
    // The first rounds bring the program to its working size: buffers, caches, a full debug
    // log, a heap that has found its shape.
    constexpr int WarmUpRounds = 5;
    constexpr int Rounds = 10;
    QList<qint64> resident;
    for (int round = 0; round < WarmUpRounds + Rounds; ++round) {
        hostileRound(program, host);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(program.isRunning(), qPrintable(program.ending()));
        // Closed connections are let go as the program sees them close.
        QTRY_COMPARE_WITH_TIMEOUT(program.descriptorCount(), descriptors, ReplyTimeout);
        resident.append(program.residentKiB());
    }
    QStringList figures;
    for (qint64 kib : std::as_const(resident))
        figures.append(QString::number(kib));
    qInfo("%s: %d descriptors after every round; resident KiB after each round: %s",
          qPrintable(program.name()), descriptors, qPrintable(figures.join(' ')));
    // A round makes over 600 connections and moves over 5 MiB through the program: a leak of a
    // connection's objects or of one packet per round adds a megabyte or more in every round.
    // The heap still settles now and then, by a step of a few megabytes when a crowd of
    // connections happens to peak higher than before, so the typical round is judged, not the
    // sum: a leak moves the median, a rare step does not.
    QList<qint64> growth;
    for (int round = WarmUpRounds; round < WarmUpRounds + Rounds; ++round)
        growth.append(resident[round] - resident[round - 1]);
    std::sort(growth.begin(), growth.end());
    const qint64 median = (growth[Rounds / 2 - 1] + growth[Rounds / 2]) / 2;
    QVERIFY2(median < 512,
             qPrintable(QStringLiteral("grew by %1 KiB in a typical round").arg(median)));
}

void tst_HostileClients::moreConnectionsThanDescriptors_data()
{
    QTest::addColumn<ProgramProcess::Program>("which");
    QTest::addColumn<rlim_t>("hardLimit");
    // Desktop sessions start programs with a soft limit of 1024: the program raises it.
    QTest::newRow("visual, soft limit 1024") << ProgramProcess::Program::Visual << rlim_t(0);
    QTest::newRow("pidgrid, soft limit 1024") << ProgramProcess::Program::PidGrid << rlim_t(0);
    // It cannot: fewer connections are open at once.
    QTest::newRow("visual, hard limit 1024") << ProgramProcess::Program::Visual << rlim_t(1024);
    QTest::newRow("pidgrid, hard limit 1024") << ProgramProcess::Program::PidGrid << rlim_t(1024);
}

void tst_HostileClients::moreConnectionsThanDescriptors()
{
    QFETCH(ProgramProcess::Program, which);
    QFETCH(rlim_t, hardLimit);
    ProgramProcess program(which);
    QVERIFY2(program.start({false, 1024, hardLimit}), qPrintable(program.error()));
    Host host(program);
    QVERIFY(host.introduce());
    // The sanitizers check an object's type through a pipe the first time they meet it; with no
    // descriptor left they take a sound object for a bad one and end the program. Two DATA
    // packets, each painted, take the program through the code that a packet later runs: the
    // grid compares a cell with what it showed from the second change on.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(host.feed(), 1);
        QTest::qWait(300);
    }
    const int descriptors = program.descriptorCount();

    constexpr int Crowd = 1100;
    std::vector<int> crowd;
    for (int i = 0; i < Crowd; ++i) {
        const int fd = raw::connectTo(program.socketPath());
        QVERIFY(fd >= 0);
        crowd.push_back(fd);
    }
    auto countState = [&](const QByteArray &state) {
        return int(std::count_if(crowd.begin(), crowd.end(),
                                 [&](int fd) { return raw::peerState(fd) == state; }));
    };
    // Every connection is taken: it is either served (and holds a descriptor of the program)
    // or closed; none is left waiting in the backlog. The host's own connection, quiet the
    // longest, was closed to make room for them.
    QTRY_COMPARE_WITH_TIMEOUT(program.descriptorCount() - descriptors + 1, countState("open"),
                              ReplyTimeout);
    const int open = countState("open");
    const int closed = countState("closed");
    QCOMPARE(open + closed, Crowd);
    if (hardLimit == 0)
        QCOMPARE(open, 1024);
    else
        QVERIFY2(open < 1024 && closed > 0, qPrintable(QString::number(open)));

    // That host is told why; connecting again, it gets in.
    QCOMPARE(host.feed(), 99);
    QVERIFY2(host.lastError.find("the program has too many connections") == 0,
             host.lastError.c_str());
    Host again(program);
    QVERIFY(again.introduce());
    QCOMPARE(again.feed(), 1);
    closeAll(crowd);
    QTRY_COMPARE_WITH_TIMEOUT(program.descriptorCount(), descriptors, ReplyTimeout);
    // The endpoint is still there for the next host.
    Host next(program);
    QVERIFY(next.introduce());
    QCOMPARE(next.feed(), 1);
    QVERIFY(program.isRunning());
}

void tst_HostileClients::otherUserRefused_data()
{
    addPrograms();
}

void tst_HostileClients::otherUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    QFETCH(ProgramProcess::Program, which);
    ProgramProcess program(which);
    QVERIFY2(program.start(), qPrintable(program.error()));
    Host host(program);
    QVERIFY(host.introduce());

    // Open the way through the file system, so that only the peer check stands in the way.
    const QString endpointDirectory = program.runtimeDirectory() + QStringLiteral("/kavrogauges");
    for (const QString &directory : {QFileInfo(program.runtimeDirectory()).path(),
                                     program.runtimeDirectory(), endpointDirectory})
        QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(program.socketPath()).constData(), 0777), 0);

    // A packet that would hold the program in a message box if it were handled: a type the
    // dashboard refuses, an INIT the grid program cannot read.
    const QByteArray frame = which == ProgramProcess::Program::Visual
                                 ? encodeFrame(FrameKind::Packet, 0xffffffffu, "x")
                                 : encodeFrame(FrameKind::Packet, hostlink::ptInit, "3");
    const QByteArray path = QFile::encodeName(program.socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    // The child makes only plain system calls: nothing else is safe after fork().
    const pid_t child = ::fork();
    if (child == 0) {
        if (::syscall(SYS_setgid, 65534) != 0 || ::syscall(SYS_setuid, 65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(11);
        const timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        // The program may close the connection before the frame is all written.
        ::send(fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL);
        char reply[hostlink::FrameHeaderSize];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 12);
    }
    QVERIFY(child > 0);
    int status = 0;
    bool reaped = false;
    auto reap = [&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; };
    QTRY_VERIFY_WITH_TIMEOUT(reap(), 20000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1); // closed without a reply

    // Had the packet been handled, its box would hold the program and this would time out.
    QCOMPARE(host.feed(), 1);
    QVERIFY(program.isRunning());
}

QTEST_MAIN(tst_HostileClients)
#include "tst_hostileclients.moc"
