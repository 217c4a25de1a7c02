#include "adapterlink.h"

#include <QTest>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace obd;

namespace {

// A link to a device on the other end of a socket pair, which the test writes as it likes.
struct LinkedPair
{
    LinkedPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
            link = std::make_unique<FdLink>(fds[0], nullptr);
            device = fds[1];
        }
    }
    ~LinkedPair()
    {
        if (device >= 0)
            ::close(device);
    }

    std::unique_ptr<FdLink> link;
    int device = -1;
};

} // namespace

class TestAdapterLink : public QObject
{
    Q_OBJECT

private slots:
    void answerUpToThePrompt();
    void floodWithoutPromptIsNoAnswer();
    void stopSignalEndsTheRead();
};

void TestAdapterLink::answerUpToThePrompt()
{
    LinkedPair pair;
    QVERIFY(pair.link);
    QCOMPARE(::write(pair.device, "41 0C 1A F8\r\r>OK\r\r>", 20), 20);
    QCOMPARE(pair.link->readToPrompt(1000), QByteArray("41 0C 1A F8\r\r"));
    QCOMPARE(pair.link->readToPrompt(1000), QByteArray("OK\r\r"));
}

void TestAdapterLink::floodWithoutPromptIsNoAnswer()
{
    LinkedPair pair;
    QVERIFY(pair.link);
    const QByteArray flood(Link::MaxAnswerBytes + 1000, 'A');
    QCOMPARE(::write(pair.device, flood.constData(), size_t(flood.size())), flood.size());
    QVERIFY_THROWS_EXCEPTION(LinkError, pair.link->readToPrompt(500));
    QCOMPARE(pair.link->leftover().size(), Link::MaxAnswerBytes);
}

void TestAdapterLink::stopSignalEndsTheRead()
{
    // SIGUSR1 stands in for Ctrl-C: blocked but while the link waits, as the stop signals are.
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    struct sigaction previous = {};
    QCOMPARE(::sigaction(SIGUSR1, &action, &previous), 0);
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    QCOMPARE(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    sigset_t waitMask;
    sigemptyset(&waitMask);
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    FdLink link(fds[0], &waitMask);
    QCOMPARE(::write(fds[1], "SEARCHING...\r", 13), 13);
    ::raise(SIGUSR1); // pending until the wait lets it in
    bool stopped = false;
    try {
        link.readToPrompt(5000);
    } catch (const LinkError &error) {
        stopped = error.kind() == LinkError::Kind::Stopped;
    }
    ::close(fds[1]);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    QVERIFY(stopped);
}

QTEST_MAIN(TestAdapterLink)
#include "tst_adapterlink.moc"
