#include "display.h"
#include "exitstatus.h"
#include "replaylog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace hostcli;

namespace {

// How the test knows that obd has reached the phase: a text on its standard error, the first
// DATA packet at the grid, or only the time since it started.
struct Cue
{
    QByteArray told;
    bool data = false;
    int afterMs = 0;
};

} // namespace
Q_DECLARE_METATYPE(Cue)

// Ctrl-C and SIGTERM end obd promptly in every phase of a drive, each phase held long by the
// emulated adapter: before the drive with nothing read and no log left, during it with the
// summary and a log that holds every packet sent.
class tst_ObdStop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stopsInEveryPhase_data();
    void stopsInEveryPhase();

private:
    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_ObdStop::init()
{
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_ObdStop::cleanup()
{
    runtime_.reset();
}

void tst_ObdStop::stopsInEveryPhase_data()
{
    QTest::addColumn<QStringList>("emulator");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Cue>("cue");
    QTest::addColumn<int>("signal");

    // Each phase lasts well beyond the time the stop is given: a device that never gives a
    // prompt makes the probe try five speeds for 1.5 s each; a reset of 20 s; a K-line search
    // of 15 slow steps; a car that never answers; discovery at 1.5 s a request.
    QTest::newRow("baud probing") << QStringList{"--fault", "garbage"} << QStringList{}
                                  << Cue{{}, false, 1500} << SIGINT;
    QTest::newRow("set-up") << QStringList{"--delay", "20000"} << QStringList{"--baud", "38400"}
                            << Cue{{}, false, 1000} << SIGTERM;
    QTest::newRow("protocol search")
        << QStringList{"--car", "iso9141", "--delay", "2500"} << QStringList{"--baud", "38400"}
        << Cue{{}, false, 5000} << SIGINT;
    QTest::newRow("waiting for the car")
        << QStringList{"--fault", "unable-to-connect:100000", "--delay", "0"}
        << QStringList{"--baud", "38400"} << Cue{"the car does not answer", false, 0} << SIGINT;
    QTest::newRow("discovery") << QStringList{"--delay", "1500"} << QStringList{"--baud", "38400"}
                               << Cue{"ELM327 v1.5 on ", false, 0} << SIGTERM;
    QTest::newRow("polling, Ctrl-C")
        << QStringList{"--delay", "300"} << QStringList{"--baud", "38400", "--to", "pidgrid"}
        << Cue{{}, true, 0} << SIGINT;
    QTest::newRow("polling, SIGTERM")
        << QStringList{"--delay", "300"} << QStringList{"--baud", "38400", "--to", "pidgrid"}
        << Cue{{}, true, 0} << SIGTERM;
}

void tst_ObdStop::stopsInEveryPhase()
{
    QFETCH(QStringList, emulator);
    QFETCH(QStringList, options);
    QFETCH(Cue, cue);
    QFETCH(int, signal);

    const QString link = runtime_->filePath("elm");
    QProcess emu;
    emu.start(ELM327_EMU_BINARY, emulator + QStringList{"--pty", link});
    QVERIFY2(emu.waitForReadyRead(10000), emu.readAllStandardError().constData());
    QVERIFY(emu.readLine().startsWith("ready "));

    Display pidgrid(hostlink::Program::PidGrid);
    const QString log = runtime_->filePath("drive.csv");
    QProcess host;
    QByteArray err;
    connect(&host, &QProcess::readyReadStandardError, [&] { err += host.readAllStandardError(); });
    host.start(KAVRO_HOST_BINARY,
               QStringList{"obd", "--port", link, "--record", log, "--duration", "120"} + options);
    QVERIFY(host.waitForStarted());
    if (!cue.told.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(err.contains(cue.told), err.constData(), 30000);
    if (cue.data)
        QTRY_VERIFY2_WITH_TIMEOUT(!pidgrid.dataTexts().isEmpty(), err.constData(), 30000);
    QTest::qWait(cue.afterMs);
    QCOMPARE(host.state(), QProcess::Running);

    ::kill(pid_t(host.processId()), signal);
    QElapsedTimer stopping;
    stopping.start();
    // About one answer's time is allowed, and room for a busy machine; the phase itself would
    // go on far longer.
    QTRY_VERIFY2_WITH_TIMEOUT(host.state() == QProcess::NotRunning, err.constData(), 5000);
    qInfo("ended %lld ms after the signal", stopping.elapsed());
    emu.terminate();
    emu.waitForFinished();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    const QByteArray summary = host.readAllStandardOutput();

    if (!cue.data) {
        QCOMPARE(host.exitCode(), int(ExitNothingRead));
        QVERIFY2(err.endsWith("kavro-host: stopped before the car answered: nothing read\n"
                              "kavro-host: nothing recorded: " +
                              QFile::encodeName(log) + " not written\n"),
                 err.constData());
        QCOMPARE(summary, QByteArray());
        QVERIFY(!QFile::exists(log));
        return;
    }
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    QVERIFY2(summary.startsWith("obd: ") && summary.contains(", stopped\n"), summary.constData());
    const QByteArray sent = QByteArray::number(pidgrid.packets.size());
    QVERIFY2(summary.contains("\npidgrid: " + sent + " sent, " + sent + " answered 1"),
             summary.constData());
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith('\n'));
    QCOMPARE(parseReplayLog(content).rows.size(), pidgrid.dataTexts().size());
}

QTEST_MAIN(tst_ObdStop)
#include "tst_obdstop.moc"
