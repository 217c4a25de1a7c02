#include "adapterlink.h"

#include <QTest>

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

QTEST_MAIN(TestAdapterLink)
#include "tst_adapterlink.moc"
