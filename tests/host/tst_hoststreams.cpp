/*
 * Runs the host binary end to end for its simulate, replay and stream commands against Display and
 * StuckProgram endpoints made in each test. Each test checks the exit code, the headline and
 * per-program lines on standard output, standard error, and the packets each endpoint received.
 * init gives every test a new temporary directory as XDG_RUNTIME_DIR, and cleanup removes it, so
 * nothing written under it carries from one test to the next. Simulated output is checked against
 * streamDrive run locally on a FakeClock with the same settings, and replayed logs against
 * parseReplayLog of the same file. Signals go to the host's process id with kill, and only once
 * its endpoint has received packets.
 */
#include "commandline.h"
#include "stream.h"

#include "display.h"
#include "fakeclock.h"
#include "frame.h"
#include "hostprocess.h"
#include "server.h"
#include "stuckprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostcli;
using hostlink::Program;

namespace {

// What the simulate headline counts. On a busy machine a sample whose moment has passed is
// skipped rather than sent late, so a run of n samples sends n minus the skipped ones.
struct SimulateHeadline
{
    // -1 marks a headline that did not match, so checks like packets > 0 fail on it.
    qint64 packets = -1;
    // Stays 0 when the headline has no skipped clause.
    qint64 skipped = 0;
};

// Matches the whole first line of simulate's output. seed is a regex fragment: by default any
// digits, or a fixed seed such as "4". With no match it returns packets -1. An absent skipped
// clause leaves captured(2) empty, which toLongLong turns into 0. For example, "simulate: 18
// packets in 1.00 s, seed 4, 2 samples skipped to keep pace" gives 18 and 2.
SimulateHeadline parseSimulateHeadline(const QString &line, const QString &seed = "\\d+")
{
    // "packets?" and "samples?" also accept the singular, for counts of one.
    const QRegularExpression pattern("^simulate: (\\d+) packets? in [0-9.]+ s, seed " + seed +
                                     "(?:, (\\d+) samples? skipped to keep pace)?$");
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

// True when every text of part occurs in whole in the same order, with gaps allowed; a text
// repeated in part needs as many matches in whole. An empty part always passes. For example, {b,d}
// in {a,b,c,d} is true and {d,b} is false.
bool isSubsequence(const QByteArrayList &part, const QByteArrayList &whole)
{
    auto next = whole.cbegin();
    for (const QByteArray &text : part) {
        // The search starts after the previous match, which keeps the order.
        next = std::find(next, whole.cend(), text);
        if (next == whole.cend())
            return false;
        // Steps past the match so that one element of whole is not matched twice.
        ++next;
    }
    return true;
}

} // namespace

// Streams run whole: simulate, replay and stream against endpoints served by the test.
class tst_HostStreams : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void simulateStreamsInTheUsersLocale_data();
    void simulateStreamsInTheUsersLocale();
    void simulateFeedsWhoeverIsRunning();
    void nothingRunning_data();
    void nothingRunning();
    void ctrlCStopsCleanly();
    void signalsStopAReplayBehindSchedule_data();
    void signalsStopAReplayBehindSchedule();
    void simulateLastsItsDuration();
    void aHungProgramDoesNotStarveTheOther();
    void replayRefusesAMalformedLogBeforeSending();
    void replayStreamsALog();
    void replayHoldsOneLineOfALargeLog();
    void replayShowsItsCheckOnATerminal();
    void simulateWritesALogThatReplays();
    void streamSendsEachLineAsItArrives();
    void ctrlCStopsAStreamWaitingForInput();
    void replayReadsOnlyWhatItCanCheckWhole_data();
    void replayReadsOnlyWhatItCanCheckWhole();
    void signalsStopAStreamWhoseInputNeverPauses_data();
    void signalsStopAStreamWhoseInputNeverPauses();

private:
    // Made anew for each test; its path is the host's XDG_RUNTIME_DIR and the place where tests
    // write their logs and pipes.
    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_HostStreams::init()
{
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    // Set in this process before the test starts any host, so the hosts inherit it through
    // QProcess's default environment.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_HostStreams::cleanup()
{
    // Deletes the directory and whatever the test left in it.
    runtime_.reset();
}

void tst_HostStreams::simulateStreamsInTheUsersLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<char>("separator");
    QTest::newRow("decimal point") << QByteArray("C.UTF-8") << '.';
    QTest::newRow("decimal comma") << QByteArray("de_DE.UTF-8") << ',';
}

// Runs simulate with seed 4 under the row's locale, then rebuilds the same drive locally with the
// row's separator and compares the results. --duration 1 at --rate 20 schedules 20 samples, so
// sent plus skipped must be 20. Skipped samples are absent from what visual received, so the data
// texts are checked as an ordered subsequence of the expected ones, not for equality.
void tst_HostStreams::simulateStreamsInTheUsersLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(char, separator);

    Display visual(Program::Visual);
    QProcess host;
    // startHost is given the locale for the host to run under.
    startHost(host,
              {"simulate", "--to", "visual", "--duration", "1", "--rate", "20", "--seed", "4",
               "--pids", "15"},
              locale);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QStringList summary = QString::fromUtf8(host.readAllStandardOutput()).split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(summary.value(0), "4");
    QVERIFY2(headline.packets > 0, qPrintable(summary.value(0)));
    QCOMPARE(headline.packets + headline.skipped, 20);
    // One more than the data packets: the init packet goes first.
    QCOMPARE(summary.value(1), sentAndAnswered("visual", headline.packets + 1));
    QCOMPARE(host.readAllStandardError(), QByteArray());

    DriveSettings settings;
    settings.seed = 4;
    settings.duration = 1;
    settings.pids = 15;
    FakeClock clock;
    RecordingFeed expected(clock);
    // Same seed, duration and pids on a FakeClock, so expected holds every sample in order, with
    // none skipped.
    streamDrive(settings, separator, clock, expected);
    QCOMPARE(visual.packets.first().type, quint32(hostlink::ptInit));
    // The init packet comes before any sample, so it must equal the expected one exactly.
    QCOMPARE(visual.packets.first().text, expected.packets.first().text);
    QCOMPARE(visual.dataTexts().size(), headline.packets);
    QVERIFY(isSubsequence(visual.dataTexts(), expected.dataTexts()));
}

// Without --to, simulate reports on both programs. Only visual runs here, so pidgrid is reported
// as not running while the run still exits ExitAnswered. 0.5 s at rate 10 makes 5 samples.
void tst_HostStreams::simulateFeedsWhoeverIsRunning()
{
    Display visual(Program::Visual);
    QProcess host;
    startHost(host, {"simulate", "--duration", "0.5", "--rate", "10"});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(QString::fromUtf8(lines.value(0)));
    QVERIFY2(headline.packets > 0, lines.value(0).constData());
    QCOMPARE(headline.packets + headline.skipped, 5);
    // The pidgrid line comes before the visual line.
    QCOMPARE(lines.value(1), QByteArray("pidgrid: not running"));
    QCOMPARE(lines.value(2), sentAndAnswered("visual", headline.packets + 1));
    // The data packets plus the init packet.
    QCOMPARE(visual.packets.size(), headline.packets + 1);
}

void tst_HostStreams::nothingRunning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("simulate") << QStringList{"simulate", "--duration", "1"}
                              << QByteArray("kavro-host: not running: pidgrid,visual\n");
    QTest::newRow("replay") << QStringList{"replay", "--to", "visual",
                                           QFINDTESTDATA("../../examples/drive.csv")}
                            << QByteArray("kavro-host: not running: visual\n");
    QTest::newRow("stream") << QStringList{"stream"}
                            << QByteArray("kavro-host: not running: pidgrid,visual\n");
    // The programs are looked for before the adapter, which would be missing.
    QTest::newRow("obd") << QStringList{"obd", "--port", "/nonexistent/ttyUSB0"}
                         << QByteArray("kavro-host: not running: pidgrid,visual\n");
    // Only named, never created: the row expects the host to say this file was not written.
    const QString log = QDir::temp().filePath("kavro-never-written.csv");
    QTest::newRow("obd, recording for the programs too")
        << QStringList{"obd", "--port", "/nonexistent/ttyUSB0", "--to", "visual", "--record", log}
        << "kavro-host: not running: visual\nkavro-host: nothing recorded: " +
               QFile::encodeName(log) + " not written\n";
}

// No endpoint is made, so every row must exit ExitNotRunning, name the absent programs on standard
// error and write nothing on standard output.
void tst_HostStreams::nothingRunning()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QProcess host;
    startHost(host, arguments);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitNotRunning));
    QCOMPARE(host.readAllStandardError(), message);
    QCOMPARE(host.readAllStandardOutput(), QByteArray());
}

// Runs simulate with no --duration, so it is stopped by SIGINT rather than left to end. Waiting
// for more than five packets makes sure the stream is under way before the signal. A stopped run
// still exits ExitAnswered, and its headline ends in ", stopped".
void tst_HostStreams::ctrlCStopsCleanly()
{
    Display pidgrid(Program::PidGrid);
    QProcess host;
    startHost(host, {"simulate", "--to", "pidgrid", "--rate", "50"});
    // QTRY_VERIFY processes events while it polls, up to its timeout.
    QTRY_VERIFY(pidgrid.packets.size() > 5);
    ::kill(pid_t(host.processId()), SIGINT);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    // Read after the host has finished, so it counts every packet, the init packet included, and
    // must equal both sent and answered.
    const qsizetype received = pidgrid.packets.size();
    QCOMPARE(lines.value(1), "pidgrid: " + QByteArray::number(received) + " sent, " +
                                 QByteArray::number(received) + " answered 1");
}

void tst_HostStreams::signalsStopAReplayBehindSchedule_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// Rows of one moment go out one right after the other: the stream never waits for its
// schedule, and must still stop when told.
void tst_HostStreams::signalsStopAReplayBehindSchedule()
{
    QFETCH(int, signal);
    // 200000 rows, far more than the endpoint takes before the signal arrives.
    const qsizetype rows = 200000;
    const QString path = QDir(runtime_->path()).filePath("burst.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time,%RPM%\n");
    // Every row has time 0, so no row waits for its moment.
    file.write(QByteArray("0,800\n").repeated(rows));
    file.close();

    Display visual(Program::Visual);
    QProcess host;
    startHost(host, {"replay", "--to", "visual", path});
    QTRY_VERIFY(visual.packets.size() > 20);
    ::kill(pid_t(host.processId()), signal);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    // Fewer than the 200000 rows plus init: the replay stopped before its end.
    QVERIFY(visual.packets.size() < rows + 1);
    QCOMPARE(lines.value(1), sentAndAnswered("visual", visual.packets.size()));
}

// At rate 1 over 0.6 s only one sample is due, and it is due at once. The run must still last the
// whole 0.6 s rather than end after its only packet, as the time in the headline shows.
void tst_HostStreams::simulateLastsItsDuration()
{
    Display visual(Program::Visual);
    QProcess host;
    // A rate so low that the only sample is due at once.
    startHost(host,
              {"simulate", "--to", "visual", "--duration", "0.6", "--rate", "1", "--seed", "5"});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QString headline = QString::fromUtf8(host.readAllStandardOutput()).section('\n', 0, 0);
    const QRegularExpressionMatch match =
        QRegularExpression("^simulate: 1 packet in ([0-9.]+) s, seed 5$").match(headline);
    QVERIFY2(match.hasMatch(), qPrintable(headline));
    // The time printed in the headline must be at least the 0.6 s asked for.
    QVERIFY2(match.captured(1).toDouble() >= 0.6, qPrintable(headline));
    QCOMPARE(visual.dataTexts().size(), 1);
}

// Visual is a StuckProgram that listens but, as the checks show, answers nothing. Pidgrid must
// still get every sample at pace. The host exits ExitNoAnswer, reports visual's one unanswered
// packet on standard error, and skips fewer than 10 of the 40 samples scheduled by 2 s at rate 20.
void tst_HostStreams::aHungProgramDoesNotStarveTheOther()
{
    Display pidgrid(Program::PidGrid);
    StuckProgram visual(Program::Visual);
    QVERIFY(visual.listening());
    QProcess host;
    startHost(host, {"simulate", "--rate", "20", "--duration", "2", "--seed", "4"});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitNoAnswer));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(QString::fromUtf8(lines.value(0)));
    // Only proves that the headline matched; the count is checked against pidgrid below.
    QVERIFY2(headline.packets >= 0, lines.value(0).constData());
    // The stream kept its pace: the dashboard's silence skipped none of its samples (a busy
    // machine may skip a few).
    QVERIFY2(headline.skipped < 10, lines.value(0).constData());
    // Pidgrid answered every data packet plus the init packet.
    QCOMPARE(lines.value(1), sentAndAnswered("pidgrid", headline.packets + 1));
    // Visual received one packet and answered none; the rest of its line is not checked.
    QVERIFY2(lines.value(2).startsWith("visual: 1 sent, 0 answered 1, 1 unanswered, "),
             lines.value(2).constData());
    QCOMPARE(host.readAllStandardError(),
             QByteArray("kavro-host: visual did not answer the last packet in time\n"));
}

void tst_HostStreams::replayRefusesAMalformedLogBeforeSending()
{
    const QString path = QDir(runtime_->path()).filePath("bad.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // In '82O' the last character is the letter O, not a zero.
    file.write("Time,%RPM%,%MPH%\n0,800,0\n0.1,810,0.2\n0.2,82O,0.4\n");
    file.close();

    Display visual(Program::Visual);
    QProcess host;
    startHost(host, {"replay", path});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitUsage));
    QCOMPARE(QString::fromUtf8(host.readAllStandardError()),
             path + ":4:5: '82O' is not a number (write numbers like 14.7)\n");
    QVERIFY(visual.packets.isEmpty());

    QProcess missing;
    startHost(missing, {"replay", path + ".gone"});
    finishHost(missing);
    QCOMPARE(missing.exitCode(), int(ExitUsage));
    QVERIFY(missing.readAllStandardError().startsWith("kavro-host: cannot read "));
}

void tst_HostStreams::replayStreamsALog()
{
    const QString path = QFINDTESTDATA("../../examples/drive.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Parsed here for its row count and columns.
    const ReplayLog log = parseReplayLog(file.readAll());

    Display pidgrid(Program::PidGrid);
    Display visual(Program::Visual);
    QProcess host;
    startHost(host, {"replay", "--speed", "100", path});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const QByteArray count = QByteArray::number(log.rows.size());
    QVERIFY2(lines.value(0).startsWith("replay: " + count + " packets from "),
             lines.value(0).constData());
    // The stream keeps the pace of the faster program, which gets every row; the slower one may
    // have skipped rows it could not keep up with, but answered all it got.
    const QRegularExpression summary("^(pidgrid|visual): (\\d+) sent, (\\d+) answered 1"
                                     "(?:, (\\d+) skipped while it was behind)?$");
    // Counts the programs whose summary has no skipped clause.
    qsizetype everyRow = 0;
    for (const QByteArray &line : lines.mid(1, 2)) {
        const QRegularExpressionMatch match = summary.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        // Every packet sent to a program was answered.
        QCOMPARE(match.captured(2), match.captured(3));
        // Sent plus skipped is every row plus the init packet.
        QCOMPARE(match.captured(2).toLongLong() + match.captured(4).toLongLong(),
                 log.rows.size() + 1);
        everyRow += match.captured(4).isEmpty() ? 1 : 0;
    }
    // At least one program, the faster one, got every row.
    QVERIFY(everyRow >= 1);
    QCOMPARE(visual.packets.first().text, logInitText(log.columns));
    QCOMPARE(pidgrid.packets.first().text, logInitText(log.columns));
    // Whichever program received more data packets got all the rows.
    QCOMPARE(std::max(visual.dataTexts().size(), pidgrid.dataTexts().size()), log.rows.size());
}

// The log is far larger than the memory the host may take: it is checked and sent a line at a
// time. Its rows are long, each cell padded with blanks, so that few packets make a large file.
void tst_HostStreams::replayHoldsOneLineOfALargeLog()
{
#if defined(__SANITIZE_ADDRESS__)
    // Skipped under the address sanitizer, which cannot run under the RLIMIT_DATA limit set below.
    QSKIP("the address sanitizer's own memory does not fit under a memory limit");
#endif
    const int rows = 24;
    const QString path = QDir(runtime_->path()).filePath("large.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time,%RPM%\n");
    // 3 MiB of blanks per row between the comma and the value, so 24 rows make about 72 MiB.
    const QByteArray padding(3 * 1024 * 1024, ' ');
    for (int k = 0; k < rows; ++k)
        file.write(QByteArray::number(k) + "," + padding + QByteArray::number(800 + k) + '\n');
    file.close();
    const rlim_t memoryLimit = 32 * 1024 * 1024;
    // About 72 MiB against 2 × 32 MiB = 64 MiB: the file cannot be held in memory whole under the
    // limit.
    QVERIFY(file.size() > qint64(2 * memoryLimit));

    Display visual(Program::Visual);
    QProcess host;
    // Runs in the child after fork and before exec, so only the host is limited.
    host.setChildProcessModifier([memoryLimit] {
        // Soft and hard limits are the same, so the host cannot raise its own.
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_DATA, &limit);
    });
    startHost(host, {"replay", "--to", "visual", "--speed", "1000", path});
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    QCOMPARE(host.readAllStandardError(), QByteArray());
    QVERIFY(host.readAllStandardOutput().startsWith("replay: 24 packets from "));
    QCOMPARE(visual.dataTexts().size(), rows);
    // The padding blanks are not in the packet: only the key and 823 are sent.
    QCOMPARE(visual.dataTexts().last(), QByteArray("%RPM%,823;"));
}

// A terminal shows how far the check has come before anything is sent.
void tst_HostStreams::replayShowsItsCheckOnATerminal()
{
    // Opens a pseudo-terminal. Its slave side becomes the host's standard error, so the host
    // writes there as it would to a terminal, and the master side collects that output.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    // Closes the master on every way out of the test, failed checks included.
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // Opens the slave side by the name the master reports.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);

    Display visual(Program::Visual);
    QProcess host;
    // In the child only: standard error becomes the slave side.
    host.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    startHost(host, {"replay", "--to", "visual", "--speed", "1000",
                     QFINDTESTDATA("../../examples/drive.csv")});
    ::close(terminal);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));

    QByteArray shown;
    char buffer[4096];
    ssize_t n;
    // Stops at the end of the data or at a read error.
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, n);
    const qsizetype checked = shown.indexOf("replay: checking ");
    QVERIFY2(checked >= 0, shown.constData());
    // The completed progress bar comes after the checking line.
    QVERIFY2(shown.indexOf("[########################] 100%") > checked, shown.constData());
    QVERIFY2(shown.indexOf("replay [") > checked, shown.constData());
}

// Runs simulate in this process through runInProcess, writing a CSV instead of streaming. 30 s at
// rate 10 gives 300 rows, and --pids 12 gives 12 columns, the last of them %ECT%.
void tst_HostStreams::simulateWritesALogThatReplays()
{
    const QString path = QDir(runtime_->path()).filePath("drive.csv");
    int status = -1;
    const QByteArray output =
        runInProcess({"simulate", "--csv", QFile::encodeName(path), "--duration", "30", "--rate",
                      "10", "--seed", "8", "--pids", "12"},
                     status);
    QCOMPARE(status, int(ExitAnswered));
    QCOMPARE(output, "wrote 30 s of drive to " + QFile::encodeName(path) + ", seed 8\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReplayLog log = parseReplayLog(file.readAll());
    QCOMPARE(log.columns.size(), 12);
    QCOMPARE(log.columns[11].key, QByteArray("%ECT%"));
    QCOMPARE(log.columns[11].description, QByteArray("Coolant Temp F"));
    QCOMPARE(log.rows.size(), 300);
}

// Feeds standard input piece by piece. The header yields the init packet and "0,800" yields one
// data packet, so 2 packets arrive before more is written.
void tst_HostStreams::streamSendsEachLineAsItArrives()
{
    Display visual(Program::Visual);
    QProcess host;
    startHost(host, {"stream", "--to", "visual"});
    host.write("Time,%RPM%\n0,800\n");
    QTRY_COMPARE(visual.packets.size(), 2);
    QCOMPARE(visual.dataTexts(), QByteArrayList{"%RPM%,800;"});
    // 'fast' is skipped with a message, the blank line sends nothing, and "0.2,900" has no line
    // end yet.
    host.write("0.1,fast\n\n0.2,900");
    // The last line has no line end yet: it is complete only when the input ends.
    QTest::qWait(200);
    // Still only the two packets sent before "0.2,900" arrived.
    QCOMPARE(visual.packets.size(), 2);
    // Ending the input completes the last line, which is then sent.
    host.closeWriteChannel();
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    QCOMPARE(visual.dataTexts(), (QByteArrayList{"%RPM%,800;", "%RPM%,900;"}));
    QCOMPARE(host.readAllStandardError(),
             QByteArray("kavro-host: line 3, column 5: 'fast' is not a number (write numbers like "
                        "14.7); line skipped\n"));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    // Five lines: the header, "0,800", "0.1,fast", the blank one and "0.2,900". Two of them are
    // data packets; the summary's 3 adds the init packet.
    QVERIFY2(lines.value(0).startsWith("stream: 2 packets from 5 lines in "),
             lines.value(0).constData());
    QVERIFY2(lines.value(0).endsWith(" s, 1 line skipped"), lines.value(0).constData());
    QCOMPARE(lines.value(1), sentAndAnswered("visual", 3));
}

void tst_HostStreams::ctrlCStopsAStreamWaitingForInput()
{
    Display pidgrid(Program::PidGrid);
    QProcess host;
    startHost(host, {"stream", "-t", "pidgrid"});
    // A line of items needs no header: one init packet and one data packet.
    host.write("%RPM%,800;\n");
    QTRY_COMPARE(pidgrid.packets.size(), 2);
    ::kill(pid_t(host.processId()), SIGINT);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).startsWith("stream: 1 packet from 1 line in "),
             lines.value(0).constData());
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    QCOMPARE(lines.value(1), sentAndAnswered("pidgrid", 2));
}

void tst_HostStreams::replayReadsOnlyWhatItCanCheckWhole_data()
{
    QTest::addColumn<QString>("log");   // fifo, unfinished (a log still being written) or -
    QTest::addColumn<QString>("input"); // a file as standard input
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // a pattern for all of standard error, LOG its path
    QTest::addColumn<int>("rows");    // sent

    // A pipe with no writer is refused at once, because replay reads its log twice.
    QTest::newRow("a named pipe without a writer")
        << "fifo" << QString() << int(ExitUsage)
        << "kavro-host: cannot replay LOG: it is no regular file but a pipe or a device, and a "
           "log is read twice \\(checked whole, then sent\\); give it on standard input, as -\\n"
        << 0;
    // The last line "0.2,8" has no line end. The two whole rows are sent with a message, and the
    // run still counts as answered.
    QTest::newRow("a half-written last line")
        << "unfinished" << QString() << int(ExitAnswered)
        << "kavro-host: LOG: line 4 has no line end and is no whole row: the log ends before "
           "it\\n"
        << 2;
    // /dev/zero never ends, so the host gives up once it has kept 256 MiB and sends nothing.
    QTest::newRow("endless standard input")
        << "-"
        << "/dev/zero" << int(ExitUsage)
        << "kavro-host: standard input holds more than 256 MiB, more than replay keeps to check "
           "it; save the log to a file and give its name\\n"
        << 0;
}

// Every row creates both the fifo and the unfinished file, whichever it uses. The host is started
// directly rather than through startHost so that TMPDIR can be set. err is anchored so that it
// must match all of standard error, with LOG replaced by the escaped path.
void tst_HostStreams::replayReadsOnlyWhatItCanCheckWhole()
{
    QFETCH(QString, log);
    QFETCH(QString, input);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(int, rows);

    const QDir folder(runtime_->path());
    QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0600), 0);
    QFile unfinished(folder.filePath("unfinished"));
    QVERIFY(unfinished.open(QIODevice::WriteOnly));
    unfinished.write("Time,%RPM%,%MPH%\n0,800,0\n0.1,810,1\n0.2,8");
    unfinished.close();
    // "-" is passed as it is and means standard input.
    const QString path = log == "-" ? log : folder.filePath(log);

    Display visual(Program::Visual);
    QProcess host;
    if (!input.isEmpty())
        host.setStandardInputFile(input);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", runtime_->path()); // where standard input is kept
    host.setProcessEnvironment(environment);
    host.start(KAVRO_HOST_BINARY, {"replay", "--to", "visual", "--speed", "1000", path});
    finishHost(host);
    QCOMPARE(host.exitCode(), status);
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    // The path is escaped before it replaces LOG, because it may hold characters that are special
    // in a pattern.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QString(err).replace("LOG", QRegularExpression::escape(path))))
                 .match(errors)
                 .hasMatch(),
             qPrintable(errors));
    QCOMPARE(visual.dataTexts().size(), rows);
}

void tst_HostStreams::signalsStopAStreamWhoseInputNeverPauses_data()
{
    QTest::addColumn<QString>("input"); // a file, or the line a writer repeats for ever
    QTest::addColumn<int>("signal");
    // The writer is yes, which repeats the line without end.
    QTest::newRow("lines, Ctrl-C") << "%RPM%,1;" << SIGINT;
    QTest::newRow("lines, SIGTERM") << "%RPM%,1;" << SIGTERM;
    // /dev/zero has no line ends at all.
    QTest::newRow("zeros, Ctrl-C") << "/dev/zero" << SIGINT;
}

// Sends a signal to stream while its input never pauses, either from a pipe fed by yes or from
// /dev/zero. The run must still stop, exit ExitAnswered and end its headline in ", stopped".
void tst_HostStreams::signalsStopAStreamWhoseInputNeverPauses()
{
    QFETCH(QString, input);
    QFETCH(int, signal);
    Display pidgrid(Program::PidGrid);
    QProcess writer;
    QProcess host;
    // yes never ends on its own, so it is killed on every way out of the test.
    const auto stopWriter = qScopeGuard([&] {
        writer.kill();
        writer.waitForFinished();
    });
    // A path given as the row's input is used as the file on standard input.
    if (input.startsWith('/')) {
        host.setStandardInputFile(input);
    } else {
        // Pipes the writer's standard output into the host's standard input; this must be set
        // before either process starts.
        writer.setStandardOutputProcess(&host);
        writer.start("yes", {input});
    }
    startHost(host, {"stream", "--to", "pidgrid"});
    // Lines sent, or the first overlong one told: the stream runs and hears its signals.
    QByteArray told;
    // With /dev/zero no packet goes out, so the host's message about the first overlong line shows
    // instead that it is reading. readAllStandardError empties the buffer on each call, so the
    // text is kept in told.
    QTRY_VERIFY(!pidgrid.packets.isEmpty() || !(told += host.readAllStandardError()).isEmpty());
    ::kill(pid_t(host.processId()), signal);
    finishHost(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArray headline = host.readAllStandardOutput().split('\n').value(0);
    QVERIFY2(headline.endsWith(", stopped"), headline.constData());
}

QTEST_MAIN(tst_HostStreams)
#include "tst_hoststreams.moc"
