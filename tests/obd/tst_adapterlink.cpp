#include "adapterlink.h"

#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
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
    void readToAnyEnd();
    void divisorsOfTheRaiseSpeeds();
    void speedOfASerialPort_data();
    void speedOfASerialPort();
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

void TestAdapterLink::readToAnyEnd()
{
    LinkedPair pair;
    QVERIFY(pair.link);
    QCOMPARE(::write(pair.device, "OK\r", 3), 3);
    QCOMPARE(pair.link->readTo('\r', 1000), QByteArray("OK"));
    QCOMPARE(pair.link->readTo('\r', 50), std::nullopt);
}

// Each speed the adapter is asked for is within 3 % of 4000 kbps over its divisor, as a UART
// needs; the data sheet's example is 115200 at divisor 23 hex.
void TestAdapterLink::divisorsOfTheRaiseSpeeds()
{
    QCOMPARE(raiseSpeeds(), (QList<int>{115200, 230400, 500000}));
    QCOMPARE(baudDivisor(115200), 0x23);
    for (const int baud : raiseSpeeds()) {
        QVERIFY(isSerialSpeed(baud));
        const int made = 4000000 / baudDivisor(baud);
        QVERIFY2(std::abs(made - baud) * 100 <= 3 * baud, qPrintable(QString::number(baud)));
    }
}

void TestAdapterLink::speedOfASerialPort_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("taken");
    QTest::newRow("115200") << 115200 << true;
    QTest::newRow("500000") << 500000 << true;
    QTest::newRow("not a speed of the table") << 250000 << false;
}

// A pseudo-terminal stands in for a serial port; a socket, as a TCP link, has no speed.
void TestAdapterLink::speedOfASerialPort()
{
    QFETCH(int, baud);
    QFETCH(bool, taken);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    std::unique_ptr<Link> link = openSerialLink(::ptsname(master), 9600, nullptr);
    QCOMPARE(link->setSpeed(baud), taken);
    termios settings{};
    QCOMPARE(::tcgetattr(master, &settings), 0);
    QCOMPARE(::cfgetospeed(&settings), taken ? (baud == 115200 ? B115200 : B500000) : B9600);
    ::close(master);

    LinkedPair pair;
    QVERIFY(pair.link);
    QVERIFY(!pair.link->setSpeed(baud));
}

QTEST_MAIN(TestAdapterLink)
#include "tst_adapterlink.moc"
