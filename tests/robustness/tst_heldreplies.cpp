// Packets whose reply a message box holds, against the real programs on an X server, where the
// boxes can be dismissed: the dashboard's three refused packet shapes, a client that leaves
// while its box is open, and a run of random packets into the grid program, whose every end
// must be one it defines (exit status 2 once its box is dismissed, never a signal).

#include "client.h"
#include "frame.h"
#include "hostpacket.h"
#include "layoutfile.h"
#include "packettexts.h"
#include "programprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using hostlink::encodeFrame;
using hostlink::FrameKind;

Q_DECLARE_METATYPE(ProgramProcess::Program)

namespace {

constexpr int ReplyTimeout = 10000;

QByteArray runX(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000))
        xdotool.kill();
    return xdotool.readAllStandardOutput().trimmed();
}

// The id of the program's visible window with exactly that title, or nothing.
QByteArray findWindow(const ProgramProcess &program, const QString &title)
{
    const QByteArray ids = runX({"search", "--all", "--onlyvisible", "--pid",
                                 QString::number(program.pid()), "--name", '^' + title + '$'});
    return ids.split('\n').first();
}

// Waits for the message box of the program (titled with the program's name).
QByteArray waitForBox(ProgramProcess &program)
{
    const QString title = QFileInfo(program.executable()).fileName();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ReplyTimeout && program.isRunning()) {
        const QByteArray box = findWindow(program, title);
        if (!box.isEmpty())
            return box;
        QTest::qWait(100);
    }
    return {};
}

// Gives the box the keyboard and presses Return, as a user does.
void dismiss(const QByteArray &box)
{
    runX({"windowraise", box});
    runX({"windowfocus", "--sync", box});
    QTest::qWait(200);
    runX({"key", "Return"});
}

// A connection that sends one frame and reads its reply without blocking the test.
struct Request
{
    int fd = -1;
    ~Request()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

class tst_HeldReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dashboardRefusedShapes_data();
    void dashboardRefusedShapes();
    void clientGoneWhileBoxIsOpen_data();
    void clientGoneWhileBoxIsOpen();
    void gridEndsOnlyThroughDefinedExits();
};

void tst_HeldReplies::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || runX({"getdisplaygeometry"}).isEmpty())
        QSKIP("needs an X server (./test.sh starts one) and xdotool to dismiss message boxes");
}

void tst_HeldReplies::dashboardRefusedShapes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("text");
    QByteArray items;
    for (int i = 0; i < 300; ++i)
        items += "%RPM%," + QByteArray::number(i) + ';';
    QTest::newRow("type above 2147483647") << 0x80000000u << QByteArray("%RPM%,1;");
    QTest::newRow("DATA without text") << quint32(hostlink::ptData) << QByteArray();
    QTest::newRow("DATA of blanks") << quint32(hostlink::ptData) << QByteArray(" \t\r\n ");
    QTest::newRow("DATA of 300 items") << quint32(hostlink::ptData) << items;
}

void tst_HeldReplies::dashboardRefusedShapes()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, text);
    ProgramProcess program(ProgramProcess::Program::Visual);
    QVERIFY2(program.start({true, 0, 0}), qPrintable(program.error()));

    Request request{raw::connectTo(program.socketPath())};
    QVERIFY(raw::sendAll(request.fd, encodeFrame(FrameKind::Packet, type, text)));
    const QByteArray box = waitForBox(program);
    QVERIFY2(!box.isEmpty(), "no error box");
    // The box holds the reply, and the program with it.
    QCOMPARE(raw::peerState(request.fd), QByteArray("open"));
    dismiss(box);
    QCOMPARE(raw::readReply(request.fd, ReplyTimeout).value_or(99), 0);

    hostlink::Client host;
    host.connectTo(program.socketPath());
    QCOMPARE(host.sendPacket(hostlink::ptData, "%MPH%,30;", ReplyTimeout), 1);
    QVERIFY(program.isRunning());
}

void tst_HeldReplies::clientGoneWhileBoxIsOpen_data()
{
    QTest::addColumn<ProgramProcess::Program>("which");
    QTest::addColumn<quint32>("type");
    QTest::newRow("visual, refused packet") << ProgramProcess::Program::Visual << 0xffffffffu;
    QTest::newRow("pidgrid, SAVE") << ProgramProcess::Program::PidGrid << quint32(hostlink::ptSave);
}

void tst_HeldReplies::clientGoneWhileBoxIsOpen()
{
    QFETCH(ProgramProcess::Program, which);
    QFETCH(quint32, type);
    ProgramProcess program(which);
    QVERIFY2(program.start({true, 0, 0}), qPrintable(program.error()));
    hostlink::Client host;
    host.connectTo(program.socketPath());
    const bool grid = which == ProgramProcess::Program::PidGrid;
    if (grid)
        QCOMPARE(host.sendPacket(hostlink::ptInit, R"(2;%RPM%;"Engine Speed";7;%MPH%;Speed;12;)",
                                 ReplyTimeout),
                 1);
    QCOMPARE(host.sendPacket(hostlink::ptData, "%RPM%,800;%MPH%,20;", ReplyTimeout), 1);
    // Sockets only: the box opens the icon theme's cache file and keeps it for a while.
    const int sockets = program.socketCount();

    auto *request = new Request{raw::connectTo(program.socketPath())};
    QVERIFY(raw::sendAll(request->fd, encodeFrame(FrameKind::Packet, type, "x")));
    const QByteArray box = waitForBox(program);
    QVERIFY2(!box.isEmpty(), "no message box");
    delete request; // the client leaves while its reply is held
    QTest::qWait(300);
    dismiss(box);

    // The reply had nowhere to go; the program goes on and lets the connection go.
    QCOMPARE(host.sendPacket(hostlink::ptData, "%RPM%,900;%MPH%,25;", ReplyTimeout), 1);
    QTRY_COMPARE_WITH_TIMEOUT(program.socketCount(), sockets, ReplyTimeout);
    QVERIFY2(program.isRunning(), qPrintable(program.ending()));
    QVERIFY(program.isRunning());
    // The grid program saved after its box, though no one waited for the answer.
    if (grid)
        QVERIFY(
            QFileInfo::exists(QFileInfo(program.executable())
                                  .dir()
                                  .filePath(QString::fromLatin1(pidgrid::LayoutFile::FileName))));
}

void tst_HeldReplies::gridEndsOnlyThroughDefinedExits()
{
    const quint32 seed = qEnvironmentVariableIsSet("KAVRO_SEED")
                             ? qgetenv("KAVRO_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    TextGenerator generator(seed);

    constexpr int MaxRuns = 30;
    constexpr qint64 MaxMilliseconds = 120000;
    constexpr int PacketsPerRun = 40;
    QElapsedTimer clock;
    clock.start();
    int runs = 0, ended = 0, boxes = 0, packets = 0;
    while (runs < MaxRuns && clock.elapsed() < MaxMilliseconds) {
        ++runs;
        ProgramProcess program(ProgramProcess::Program::PidGrid);
        QVERIFY2(program.start({true, 0, 0}), qPrintable(program.error()));
        Request connection{raw::connectTo(program.socketPath())};
        QVERIFY(connection.fd >= 0);

        for (int i = 0; i < PacketsPerRun; ++i) {
            const bool init = i == 0 || generator.chance(15);
            const QByteArray text = init ? generator.gridInit() : generator.gridData();
            const quint32 type = init ? hostlink::ptInit : hostlink::ptData;
            QVERIFY(raw::sendAll(connection.fd, encodeFrame(FrameKind::Packet, type, text)));
            ++packets;

            // The packet is answered, or holds a box until it is dismissed; after a box the
            // program may end, and then only with status 2.
            bool boxShown = false;
            bool closed = false;
            std::optional<qint32> reply;
            QElapsedTimer patience;
            patience.start();
            while (!reply && !closed) {
                QVERIFY2(patience.elapsed() < 60000,
                         qPrintable(QStringLiteral("no answer and no box (seed %1)").arg(seed)));
                reply = raw::readReply(connection.fd, 300, &closed);
                if (reply || closed)
                    break;
                const QByteArray box =
                    findWindow(program, QFileInfo(program.executable()).fileName());
                if (!box.isEmpty()) {
                    boxShown = true;
                    ++boxes;
                    dismiss(box);
                }
            }
            if (reply) {
                QVERIFY2(*reply == 0 || *reply == 1, qPrintable(QString::number(*reply)));
                continue;
            }
            QVERIFY2(program.waitForEnd(ReplyTimeout),
                     "the program closed the connection and went on running");
            QVERIFY2(program.process().exitStatus() == QProcess::NormalExit,
                     qPrintable(program.ending()));
            QVERIFY2(program.process().exitCode() == 2, qPrintable(program.ending()));
            QVERIFY2(boxShown, "the program ended without showing its box");
            ++ended;
            break;
        }
    }
    qInfo("%d runs of the grid program, %d packets, %d boxes dismissed, %d runs ended with "
          "status 2 after a box, %d lasted all their %d packets",
          runs, packets, boxes, ended, runs - ended, PacketsPerRun);
    QVERIFY(ended > 0);
}

QTEST_MAIN(tst_HeldReplies)
#include "tst_heldreplies.moc"
