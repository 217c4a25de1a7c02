/*
 * Checks DriveRecorder, which passes each packet on to the programs' feed and writes it to a CSV
 * log. It is tested in-process on a fake clock and also through the host binary started as a child
 * process. The in-process tests call announce, which writes the header, and deliver, which writes
 * one row per packet. The process tests point XDG_RUNTIME_DIR at a temporary folder and listen
 * there as PidGrid with hostlink::Server. They then compare what arrived, what the log holds and
 * how the process exits, including that an existing log survives until a new one holds a row.
 */
#include "driverecorder.h"
#include "replaylog.h"

#include "fakeclock.h"
#include "server.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace hostcli;
using namespace std::chrono_literals;

class TestDriveRecorder : public QObject
{
    Q_OBJECT

private slots:
    void writesEachLineAsItGoes();
    void failedWriteIsReported();
    void simulateRecordsWhatItSends();
    void oldLogStaysUntilANewOneHoldsARow_data();
    void oldLogStaysUntilANewOneHoldsARow();
};

namespace {

QByteArray contentOf(const QString &path)
{
    // A file that cannot be opened reads as empty, so the comparisons report a mismatch instead of
    // failing here.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestDriveRecorder::writesEachLineAsItGoes()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("drive.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    FakeClock clock;
    RecordingFeed programs(clock);
    // The ',' is the decimal separator of incoming values: "14,7" is recorded as 14.7 and "850,25"
    // as 850.25.
    DriveRecorder recorder(programs, file, clock, ',');

    // The header cell for each PID is its description with its key in parentheses; a cell holding
    // a comma or quote is quoted, with the inner quotes doubled.
    const QByteArray init = "3;%RPM%;\"Engine Speed RPM\";1;%ECT%;\"Coolant Temp, "
                            "°F\";2;%AFR%;\"Wideband \"\"A\"\"\";3;";
    recorder.announce(init);
    QCOMPARE(contentOf(path), QByteArray("Time (s),Engine Speed RPM (%RPM%),\"Coolant Temp, °F "
                                         "(%ECT%)\",\"Wideband \"\"A\"\" (%AFR%)\"\n"));
    // Row times count from the start of the fake clock: 250 ms gives 0.25, a further 1250 ms gives
    // 1.5, and 2 ms more gives 1.502.
    clock.advance(250ms);
    recorder.deliver("%RPM%,1726;%ECT%,194;%AFR%,14,7;");
    // On disk before the next packet: a crash loses at most the line in hand.
    QVERIFY(contentOf(path).endsWith("\n0.25,1726,194,14.7\n"));
    clock.advance(1250ms);
    // %UNKNOWN% has no column and is dropped; ECT and AFR are left empty in this row and read back
    // as no value.
    recorder.deliver("%RPM%,850,25;%UNKNOWN%,3;");
    recorder.announce(init); // after a lost link: the same PIDs, no second header
    clock.advance(2ms);
    recorder.deliver("%ECT%,-40;");

    // Five packets, two announces and three delivers, all reached the programs, whether or not
    // they wrote a header or a row.
    QCOMPARE(programs.packets.size(), 5);
    QCOMPARE(programs.packets[1].text, QByteArray("%RPM%,1726;%ECT%,194;%AFR%,14,7;"));
    QCOMPARE(recorder.error(), QString());
    // Parsing the file back checks that the quoted header and the rows round-trip.
    const ReplayLog log = parseReplayLog(contentOf(path));
    QCOMPARE(log.columns.size(), 3);
    QCOMPARE(log.columns[1].description, QByteArray("Coolant Temp, °F"));
    QCOMPARE(log.columns[2].key, QByteArray("%AFR%"));
    QCOMPARE(log.rows.size(), 3);
    QCOMPARE(log.rows[1].time, 1.5);
    QCOMPARE(log.rows[1].values[0], std::optional<double>(850.25));
    QCOMPARE(log.rows[1].values[1], std::optional<double>());
    QCOMPARE(log.rows[2].time, 1.502);
    QCOMPARE(log.rows[2].values[1], std::optional<double>(-40));
}

void TestDriveRecorder::failedWriteIsReported()
{
    // /dev/full accepts the open but fails every write for lack of space, which stages a full
    // disk.
    if (!QFile::exists("/dev/full"))
        QSKIP("needs /dev/full");
    QFile file("/dev/full");
    QVERIFY(file.open(QIODevice::WriteOnly));
    FakeClock clock;
    RecordingFeed programs(clock);
    DriveRecorder recorder(programs, file, clock, '.');
    recorder.announce("1;%RPM%;RPM;1;");
    recorder.deliver("%RPM%,800;");
    QVERIFY(!recorder.error().isEmpty());
    // The programs are fed all the same.
    QCOMPARE(programs.packets.size(), 2);
}

void TestDriveRecorder::simulateRecordsWhatItSends()
{
    QTemporaryDir runtime;
    // The server listens inside this temporary folder, and the child inherits the variable through
    // systemEnvironment, so the test does not touch a real session.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QList<QByteArray> received;
    hostlink::Server grid;
    grid.setPacketHandler([&](const hostlink::HostPacket &packet) {
        if (packet.type == hostlink::ptData)
            received.append(packet.text);
        return 1;
    });
    grid.listen(hostlink::Program::PidGrid);

    const QString path = runtime.filePath("drive.csv");
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixing the child's locale keeps its output independent of the machine's settings.
    environment.insert("LC_ALL", "C.UTF-8");
    host.setProcessEnvironment(environment);
    host.start(KAVRO_HOST_BINARY, {"simulate", "--to", "pidgrid", "--duration", "1", "--rate", "20",
                                   "--seed", "7", "--pids", "11", "--record", path});
    QVERIFY(host.waitForStarted());
    QEventLoop loop;
    connect(&host, &QProcess::finished, &loop, &QEventLoop::quit);
    // The 30 s timer bounds the wait if the child hangs, so the exit-code check fails instead of
    // the test blocking.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(host.exitCode(), 0);

    const ReplayLog log = parseReplayLog(contentOf(path));
    QCOMPARE(log.columns.size(), 11);
    QCOMPARE(log.columns[0].key, QByteArray("%MPH%"));
    QCOMPARE(log.columns[0].description, QByteArray("Vehicle Speed MPH"));
    QVERIFY(received.size() >= 10);
    QCOMPARE(log.rows.size(), received.size());
    // Each data packet the grid received must have exactly one row, and that row rebuilt as
    // key,value; with 15 significant digits must equal the packet's text.
    for (qsizetype i = 0; i < received.size(); ++i) {
        QByteArray sent;
        for (qsizetype c = 0; c < log.columns.size(); ++c)
            sent += log.columns[c].key + ',' + QByteArray::number(*log.rows[i].values[c], 'g', 15) +
                    ';';
        QCOMPARE(sent, received[i]);
    }
    QVERIFY(log.rows.last().time > 0.5 && log.rows.last().time < 5);
}

void TestDriveRecorder::oldLogStaysUntilANewOneHoldsARow_data()
{
    QTest::addColumn<QStringList>("arguments"); // before "--record FILE"
    QTest::addColumn<QString>("file");          // log, link (to log) or fifo
    QTest::addColumn<bool>("gridRunning");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("told"); // the last line of standard error

    const QStringList simulate{"simulate", "--to", "pidgrid", "--duration", "0.3"};
    // A row with an empty told skips the message check, so only the status, the files left behind
    // and the untouched log are checked.
    QTest::newRow("obd, no such port") << QStringList{"obd", "--port", "/nonexistent/ttyUSB0"}
                                       << "log" << false << 5 << QByteArray();
    QTest::newRow("nothing running")
        << simulate << "log" << false << 3 << QByteArray("nothing recorded: FILE left as it was");
    QTest::newRow("nothing running, through a link")
        << simulate << "link" << false << 3 << QByteArray("nothing recorded: FILE left as it was");
    // A FIFO is refused even with the grid running, and the log beside it keeps its old content.
    QTest::newRow("a FIFO") << simulate << "fifo" << true << 2
                            << QByteArray("cannot record to FILE: it is not a regular file; give "
                                          "the name of a log file");
    QTest::newRow("recorded through a link") << simulate << "link" << true << 0 << QByteArray();
}

void TestDriveRecorder::oldLogStaysUntilANewOneHoldsARow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(bool, gridRunning);
    QFETCH(int, status);
    QFETCH(QByteArray, told);

    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    hostlink::Server grid;
    grid.setPacketHandler([](const hostlink::HostPacket &) { return 1; });
    if (gridRunning)
        grid.listen(hostlink::Program::PidGrid);

    const QByteArray old = "Time (s),RPM (%RPM%)\n0,800\n0.05,810\n";
    const QString log = runtime.filePath("log");
    QFile oldLog(log);
    QVERIFY(oldLog.open(QIODevice::WriteOnly));
    QVERIFY(oldLog.write(old) == old.size());
    oldLog.close();
    // Mode 0640 is set so that, after a successful recording, the new log can be checked to keep
    // the old file's permissions.
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(log, permissions));
    // Recording through this link must replace the log's content, while the link itself stays a
    // link.
    QVERIFY(QFile::link(log, runtime.filePath("link")));
    QCOMPARE(::mkfifo(QFile::encodeName(runtime.filePath("fifo")).constData(), 0600), 0);
    const QString path = runtime.filePath(file);

    QProcess host;
    host.start(KAVRO_HOST_BINARY, arguments + QStringList{"--record", path});
    QVERIFY(host.waitForStarted());
    QEventLoop loop;
    connect(&host, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(host.state(), QProcess::NotRunning);
    QCOMPARE(host.exitCode(), status);
    // The path is replaced by FILE, so the expected messages need not know the temporary folder.
    const QByteArray lastLine = host.readAllStandardError().trimmed().split('\n').last().replace(
        QFile::encodeName(path), "FILE");
    if (!told.isEmpty())
        QCOMPARE(lastLine, "kavro-host: " + told);

    // Nothing is left beside the logs, and the link still leads to the log.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::Files | QDir::System),
             (QStringList{"fifo", "link", "log"}));
    QVERIFY(QFileInfo(runtime.filePath("link")).isSymLink());
    // Any failing run must leave the old three lines byte for byte.
    if (status != 0) {
        QCOMPARE(contentOf(log), old);
        return;
    }
    const ReplayLog recorded = parseReplayLog(contentOf(log));
    QVERIFY(!recorded.rows.isEmpty());
    // Without --pids, the recorded log must have 27 columns.
    QCOMPARE(recorded.columns.size(), 27);
    // QFile reports the current user's bits beside the owner's, so they are masked out before the
    // comparison with the mode set earlier.
    QCOMPARE(QFile::permissions(log) & ~(QFile::ReadUser | QFile::WriteUser), permissions);
}

QTEST_MAIN(TestDriveRecorder)
#include "tst_driverecorder.moc"
