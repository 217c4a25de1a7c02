#include "fakeclock.h"
#include "fanout.h"

#include "hostpacket.h"
#include "server.h"
#include "stuckprogram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hostcli;
using hostlink::Program;

namespace {

// A display program's endpoint that answers every packet with 1 and keeps what it got.
struct Display
{
    explicit Display(Program program)
    {
        server.setPacketHandler([this](const hostlink::HostPacket &packet) {
            received.append(QByteArray::number(packet.type) + ':' + packet.text);
            return 1;
        });
        server.setMessageHandler([this](quint32 message, QByteArrayView text) {
            received.append(QByteArray::number(message) + ':' + text.toByteArray());
            return 1;
        });
        server.listen(program);
    }
    hostlink::Server server;
    QByteArrayList received;
};

} // namespace

class tst_Fanout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void programsComeGoAndComeBack();
    void summaries_data();
    void summaries();
    void aProgramThatDoesNotAnswerHoldsUpNoOther();
    void aSlowProgramIsNotTakenForGone();
    void statusInLineAndAgainWhileNothingComes();
    void listenerOfAnotherUserIsRefusedByName();

private:
    // Runs the host's side on a thread of its own while this one serves the endpoints.
    void host(const std::function<void()> &work);
    // Delivers and waits until the programs have had it.
    void deliver(Fanout &fanout, const QByteArray &text);

    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_Fanout::init()
{
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_Fanout::cleanup()
{
    runtime_.reset();
}

void tst_Fanout::host(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::thread thread([&] {
        work();
        done = true;
    });
    QTRY_VERIFY(done);
    thread.join();
}

void tst_Fanout::deliver(Fanout &fanout, const QByteArray &text)
{
    host([&] {
        fanout.deliver(text);
        fanout.settle(std::chrono::seconds(5));
    });
}

void tst_Fanout::programsComeGoAndComeBack()
{
    FakeClock clock;
    QByteArrayList notices;
    Fanout fanout({Program::PidGrid, Program::Visual}, clock,
                  [&](const QByteArray &notice) { notices.append(notice); });
    auto visual = std::make_unique<Display>(Program::Visual);

    int running = -1;
    host([&] {
        running = fanout.connectAll();
        fanout.announce("1;%RPM%;Rpm;1;");
        fanout.deliver("%RPM%,800;");
        fanout.settle(std::chrono::seconds(5));
    });
    QCOMPARE(running, 1);
    QCOMPARE(visual->received, (QByteArrayList{"0:1;%RPM%;Rpm;1;", "1:%RPM%,800;"}));

    // The grid program starts: it is found at the next attempt, a second later, and gets the
    // INIT text before any data.
    Display pidgrid(Program::PidGrid);
    deliver(fanout, "%RPM%,900;");
    QVERIFY(pidgrid.received.isEmpty());
    clock.advance(Fanout::RetryInterval);
    deliver(fanout, "%RPM%,1000;");
    QCOMPARE(pidgrid.received, (QByteArrayList{"0:1;%RPM%;Rpm;1;", "1:%RPM%,1000;"}));
    QCOMPARE(visual->received.size(), 4);

    // The dashboard goes away: the grid program still gets every packet.
    visual.reset();
    deliver(fanout, "%RPM%,1100;");
    QVERIFY(fanout.anyWentAway());
    QCOMPARE(pidgrid.received.last(), QByteArray("1:%RPM%,1100;"));

    visual = std::make_unique<Display>(Program::Visual);
    deliver(fanout, "%RPM%,1200;");
    QVERIFY(visual->received.isEmpty());
    clock.advance(Fanout::RetryInterval);
    deliver(fanout, "%RPM%,1300;");
    QCOMPARE(visual->received, (QByteArrayList{"0:1;%RPM%;Rpm;1;", "1:%RPM%,1300;"}));
    QCOMPARE(pidgrid.received.size(), 5);

    QCOMPARE(notices.size(), 3);
    QCOMPARE(notices[0], QByteArray("pidgrid is running now"));
    QVERIFY2(notices[1].startsWith("visual went away (") &&
                 notices[1].endsWith("); trying again every second"),
             notices[1].constData());
    QCOMPARE(notices[2], QByteArray("visual is back"));

    const QList<TargetReport> reports = fanout.reports();
    QCOMPARE(reports[0].summary(), QByteArray("pidgrid: 5 sent, 5 answered 1"));
    QCOMPARE(reports[1].summary(),
             QByteArray("visual: 7 sent, 6 answered 1, 1 unanswered; went away once"));
}

void tst_Fanout::summaries_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<QList<qint64>>("answers"); // 1, 0, -1, other, none
    QTest::addColumn<int>("wentAway");
    QTest::addColumn<QByteArray>("summary");

    QTest::newRow("never found") << -1 << QList<qint64>{0, 0, 0, 0, 0} << 0
                                 << QByteArray("visual: not running");
    QTest::newRow("all answered 1")
        << 5 << QList<qint64>{5, 0, 0, 0, 0} << 0 << QByteArray("visual: 5 sent, 5 answered 1");
    QTest::newRow("every kind") << 12 << QList<qint64>{3, 2, 4, 1, 2} << 2
                                << QByteArray("visual: 12 sent, 3 answered 1, 2 answered 0, 4 "
                                              "answered -1, 1 other answers, 2 unanswered; went "
                                              "away 2 times");
}

void tst_Fanout::summaries()
{
    QFETCH(int, sent);
    QFETCH(QList<qint64>, answers);
    QFETCH(int, wentAway);
    QFETCH(QByteArray, summary);

    TargetReport report;
    report.program = Program::Visual;
    report.everConnected = sent >= 0;
    report.sent = sent;
    report.answeredOne = answers[0];
    report.answeredZero = answers[1];
    report.answeredMinusOne = answers[2];
    report.answeredOther = answers[3];
    report.unanswered = answers[4];
    report.wentAway = wentAway;
    QCOMPARE(report.summary(), summary);
}

void tst_Fanout::aProgramThatDoesNotAnswerHoldsUpNoOther()
{
    FakeClock clock;
    QByteArrayList notices;
    Display pidgrid(Program::PidGrid);
    StuckProgram visual(Program::Visual);
    QVERIFY(visual.listening());
    // However long the dashboard is given to answer, the grid program is fed meanwhile.
    auto fanout = std::make_unique<Fanout>(
        QList<Program>{Program::PidGrid, Program::Visual}, clock,
        [&](const QByteArray &notice) { notices.append(notice); }, 600000);
    const int packets = 100;
    int running = -1;
    host([&] {
        running = fanout->connectAll();
        fanout->announce("1;%RPM%;Rpm;1;");
        for (int i = 0; i < packets; ++i)
            fanout->deliver("%RPM%," + QByteArray::number(i) + ';');
        fanout->status({hostlink::HostStatus::State::Stopped, 0, "adapter lost, retrying"});
    });
    QCOMPARE(running, 2);
    QTRY_COMPARE(pidgrid.received.size(), packets + 2);
    QCOMPARE(pidgrid.received[packets], "1:%RPM%," + QByteArray::number(packets - 1) + ';');
    QCOMPARE(pidgrid.received.last(), QByteArray("1127:stopped;0;adapter lost, retrying"));

    host([&] { fanout->finish(std::chrono::milliseconds(100)); });
    const QList<TargetReport> reports = fanout->reports();
    // Status messages are no packets.
    QCOMPARE(reports[0].summary(), QByteArray("pidgrid: 101 sent, 101 answered 1"));
    // Its INIT text is still in its socket; the DATA it could not take waited, the oldest
    // dropped, and was left at the end.
    QCOMPARE(reports[1].summary(), QByteArray("visual: 1 sent, 0 answered 1, 1 unanswered, 100 "
                                              "skipped while it was behind; went away once"));
    QCOMPARE(notices, QByteArrayList{"visual did not answer the last packet in time"});
    fanout.reset();
}

// At the end a program still working through its backlog skips the rest of it and is given the
// time to answer what it has: slow is not gone.
void tst_Fanout::aSlowProgramIsNotTakenForGone()
{
    FakeClock clock;
    QByteArrayList notices;
    Display pidgrid(Program::PidGrid);
    pidgrid.server.setPacketHandler([](const hostlink::HostPacket &) {
        QThread::msleep(20);
        return 1;
    });
    Fanout fanout({Program::PidGrid}, clock,
                  [&](const QByteArray &notice) { notices.append(notice); });
    // Four seconds of work queued, and one second left for it.
    host([&] {
        fanout.connectAll();
        fanout.announce("1;%RPM%;Rpm;1;");
        for (int i = 0; i < 200; ++i)
            fanout.deliver("%RPM%," + QByteArray::number(i) + ';');
        fanout.finish(std::chrono::seconds(1));
    });
    const TargetReport report = fanout.reports().first();
    QCOMPARE(report.wentAway, 0);
    QCOMPARE(report.unanswered, 0);
    QCOMPARE(report.answeredOne, report.sent);
    QVERIFY(report.skipped > 0);
    QCOMPARE(report.sent + report.skipped, 201);
    QVERIFY2(notices.isEmpty(), notices.join('\n').constData());
}

void tst_Fanout::statusInLineAndAgainWhileNothingComes()
{
    using State = hostlink::HostStatus::State;
    FakeClock clock;
    Fanout fanout({Program::PidGrid, Program::Visual}, clock);
    Display visual(Program::Visual);
    host([&] {
        fanout.connectAll();
        fanout.announce("1;%RPM%;Rpm;1;");
        fanout.deliver("%RPM%,800;");
        fanout.status({State::Stopped, 0, "ignition off?"});
        fanout.settle(std::chrono::seconds(5));
    });
    QCOMPARE(visual.received,
             (QByteArrayList{"0:1;%RPM%;Rpm;1;", "1:%RPM%,800;", "1127:stopped;0;ignition off?"}));
    // Nothing else to send: the latest status again, so that the host is known to be alive.
    QTRY_VERIFY_WITH_TIMEOUT(visual.received.size() >= 5, 10000);
    QCOMPARE(visual.received.last(), QByteArray("1127:stopped;0;ignition off?"));

    // A program that comes while the host has nothing to send gets the INIT text and the
    // latest status, never the older ones.
    host([&] { fanout.status({State::Stopped, 0, "adapter lost, retrying"}); });
    Display pidgrid(Program::PidGrid);
    // Time goes on until the next attempt finds the program: one that failed just before it
    // listened is due a retry interval later again. Attempts come once a second of real time,
    // which a machine busy with sanitized builds may stretch a good deal.
    QElapsedTimer patience;
    patience.start();
    while (pidgrid.received.size() < 2 && patience.elapsed() < 30000) {
        clock.advance(Fanout::RetryInterval);
        QTest::qWait(50);
    }
    QVERIFY2(pidgrid.received.size() >= 2, pidgrid.received.join(" | ").constData());
    QCOMPARE(pidgrid.received.first(), QByteArray("0:1;%RPM%;Rpm;1;"));
    QCOMPARE(pidgrid.received[1], QByteArray("1127:stopped;0;adapter lost, retrying"));
    QVERIFY(!pidgrid.received.contains("1127:stopped;0;ignition off?"));
    host([&] { fanout.finish(std::chrono::seconds(5)); });
    QCOMPARE(fanout.reports()[1].summary(), QByteArray("visual: 2 sent, 2 answered 1"));
}

// A socket of another user where the grid's should be: the streaming commands say so, as send
// does, and do not take it for a program that is not running.
void tst_Fanout::listenerOfAnotherUserIsRefusedByName()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    const QString path = hostlink::endpointPath(Program::PidGrid);
    const QByteArray native = QFile::encodeName(path);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    // The child makes only plain system calls: nothing else is safe after fork(). It binds in
    // the user's directory as root, then listens as nobody: a peer's credentials are those it
    // had at listen().
    const pid_t child = ::fork();
    if (child == 0) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(10);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 4) != 0)
            ::_exit(11);
        if (::write(ready[1], "!", 1) != 1)
            ::_exit(12);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const ssize_t heard = ::read(ready[0], &byte, 1);
    ::close(ready[0]);

    QString refusal;
    if (heard == 1) {
        FakeClock clock;
        Fanout fanout({Program::PidGrid}, clock, {});
        try {
            fanout.connectAll();
        } catch (const hostlink::EndpointError &error) {
            refusal = QString::fromLocal8Bit(error.what());
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(heard, ssize_t(1));
    QVERIFY2(refusal.startsWith(path + " is served by another user"), qPrintable(refusal));
}

QTEST_MAIN(tst_Fanout)
#include "tst_fanout.moc"
