#include "pacing.h"

#include <QTest>

#include <csignal>

using namespace hostcli;

class tst_Pacing : public QObject
{
    Q_OBJECT

private slots:
    void stopOutlivesInnerOwners_data();
    void stopOutlivesInnerOwners();
    void newRunStartsWithoutStop();
};

// A command hears Ctrl-C while it sets up, then hands over to the stream, which makes its own
// StopSignals: the stop must reach the stream and the command after it.
void tst_Pacing::stopOutlivesInnerOwners_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("deliveredBeforeInner");

    QTest::newRow("SIGINT taken by a wait") << SIGINT << true;
    QTest::newRow("SIGTERM taken by a wait") << SIGTERM << true;
    QTest::newRow("SIGINT still pending") << SIGINT << false;
}

void tst_Pacing::stopOutlivesInnerOwners()
{
    QFETCH(int, signal);
    QFETCH(bool, deliveredBeforeInner);
    StopSignals command;
    SystemClock clock(command);
    QVERIFY(!command.requested());
    ::raise(signal);
    QVERIFY(command.requested());
    if (deliveredBeforeInner)
        QVERIFY(!clock.waitUntil(clock.now()));
    {
        StopSignals stream;
        SystemClock streamClock(stream);
        QVERIFY(stream.requested());
        const Instant until = streamClock.now() + std::chrono::seconds(30);
        QVERIFY(!streamClock.waitUntil(until));
        QVERIFY(streamClock.now() < until);
    }
    QVERIFY(command.requested());
    const Instant until = clock.now() + std::chrono::seconds(30);
    QVERIFY(!clock.waitUntil(until));
    QVERIFY(clock.now() < until);
}

void tst_Pacing::newRunStartsWithoutStop()
{
    struct sigaction before
    {};
    sigaction(SIGINT, nullptr, &before);
    {
        StopSignals first;
        ::raise(SIGINT);
        QVERIFY(first.requested());
    }
    // The signal went to the first run's handler, and what handled it before is back.
    struct sigaction now
    {};
    sigaction(SIGINT, nullptr, &now);
    QVERIFY(now.sa_handler == before.sa_handler);
    StopSignals second;
    SystemClock clock(second);
    QVERIFY(!second.requested());
    QVERIFY(clock.waitUntil(clock.now()));
}

QTEST_GUILESS_MAIN(tst_Pacing)
#include "tst_pacing.moc"
