#include "commandline.h"
#include "stream.h"

#include "display.h"
#include "fakeclock.h"
#include "frame.h"
#include "server.h"
#include "stuckprogram.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

using Programs = QList<Program>;
Q_DECLARE_METATYPE(Programs)

namespace {

QByteArray runInProcess(const QByteArrayList &arguments, int &status, std::FILE *in = stdin)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    status = run(arguments, in, out, err);
    QByteArray text;
    for (std::FILE *file : {out, err}) {
        std::rewind(file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, qsizetype(n));
        std::fclose(file);
    }
    return text;
}

// What the simulate headline counts. On a busy machine a sample whose moment has passed is
// skipped rather than sent late, so a run of n samples sends n minus the skipped ones.
struct SimulateHeadline
{
    qint64 packets = -1;
    qint64 skipped = 0;
};

SimulateHeadline parseSimulateHeadline(const QString &line, const QString &seed = "\\d+")
{
    const QRegularExpression pattern("^simulate: (\\d+) packets? in [0-9.]+ s, seed " + seed +
                                     "(?:, (\\d+) samples? skipped to keep pace)?$");
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

QByteArray sentAndAnswered(const char *program, qint64 count)
{
    const QByteArray n = QByteArray::number(count);
    return program + QByteArray(": ") + n + " sent, " + n + " answered 1";
}

bool isSubsequence(const QByteArrayList &part, const QByteArrayList &whole)
{
    auto next = whole.cbegin();
    for (const QByteArray &text : part) {
        next = std::find(next, whole.cend(), text);
        if (next == whole.cend())
            return false;
        ++next;
    }
    return true;
}

} // namespace

class tst_HostCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void simulateOptions_data();
    void simulateOptions();
    void replayOptions_data();
    void replayOptions();
    void usageErrors_data();
    void usageErrors();
    void helpOnEveryCommand_data();
    void helpOnEveryCommand();
    void commonHabits_data();
    void commonHabits();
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
    void sendStopsReadingAtTheLimit();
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
    void start(QProcess &host, const QStringList &arguments, const QByteArray &locale = "C.UTF-8");
    void finish(QProcess &host);

    std::unique_ptr<QTemporaryDir> runtime_;
};

void tst_HostCommands::init()
{
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void tst_HostCommands::cleanup()
{
    runtime_.reset();
}

void tst_HostCommands::start(QProcess &host, const QStringList &arguments, const QByteArray &locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", QString::fromLatin1(locale));
    host.setProcessEnvironment(environment);
    host.start(KAVRO_HOST_BINARY, arguments);
    QVERIFY(host.waitForStarted());
}

// Serves the endpoints until the host has ended, answering each packet at once.
void tst_HostCommands::finish(QProcess &host)
{
    QEventLoop loop;
    connect(&host, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (host.state() != QProcess::NotRunning)
        loop.exec();
    QCOMPARE(host.state(), QProcess::NotRunning);
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
}

void tst_HostCommands::simulateOptions_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<Programs>("targets");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("duration"); // 0: none
    QTest::addColumn<qulonglong>("seed"); // 0: none given
    QTest::addColumn<int>("pids");

    const Programs both{Program::PidGrid, Program::Visual};
    QTest::newRow("defaults") << QByteArrayList{} << both << 20.0 << 0.0 << 0ull << 27;
    QTest::newRow("everything") << QByteArrayList{"--to",       "visual",
                                                  "--rate",     "12.5",
                                                  "--duration", "90",
                                                  "--seed",     "18446744073709551615",
                                                  "--pids",     "11"}
                                << Programs{Program::Visual} << 12.5 << 90.0
                                << 18446744073709551615ull << 11;
    QTest::newRow("targets in any order, named twice")
        << QByteArrayList{"--to", "visual,pidgrid,visual"}
        << Programs{Program::Visual, Program::PidGrid} << 20.0 << 0.0 << 0ull << 27;
    QTest::newRow("last one counts")
        << QByteArrayList{"--rate", "5", "--rate", "1000"} << both << 1000.0 << 0.0 << 0ull << 27;
    QTest::newRow("short options")
        << QByteArrayList{"-t", "visual", "-r", "12.5", "-d90", "-s", "7", "-p11"}
        << Programs{Program::Visual} << 12.5 << 90.0 << 7ull << 11;
    QTest::newRow("option=value") << QByteArrayList{"--to=pidgrid", "--rate=2", "--duration=0.5",
                                                    "--seed=3", "--pids=20"}
                                  << Programs{Program::PidGrid} << 2.0 << 0.5 << 3ull << 20;
}

void tst_HostCommands::simulateOptions()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(Programs, targets);
    QFETCH(double, rate);
    QFETCH(double, duration);
    QFETCH(qulonglong, seed);
    QFETCH(int, pids);

    const SimulateOptions options = parseSimulateOptions(arguments);
    QCOMPARE(options.targets, targets);
    QCOMPARE(options.drive.rate, rate);
    QCOMPARE(options.drive.duration.value_or(0), duration);
    QCOMPARE(options.drive.duration.has_value(), duration > 0);
    QCOMPARE(options.seedGiven, seed > 0);
    QCOMPARE(options.drive.seed, seed);
    QCOMPARE(options.drive.pids, pids);
}

void tst_HostCommands::replayOptions_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<Programs>("targets");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("file");

    QTest::newRow("file only") << QByteArrayList{"drive.csv"}
                               << Programs{Program::PidGrid, Program::Visual} << 1.0 << "drive.csv";
    QTest::newRow("options around the file")
        << QByteArrayList{"--speed", "2.5", "logs/a b.csv", "--to", "pidgrid"}
        << Programs{Program::PidGrid} << 2.5 << "logs/a b.csv";
    QTest::newRow("a file named like an option")
        << QByteArrayList{"--", "--speed"} << Programs{Program::PidGrid, Program::Visual} << 1.0
        << "--speed";
    QTest::newRow("standard input")
        << QByteArrayList{"-s", "3", "-", "--to=visual"} << Programs{Program::Visual} << 3.0 << "-";
}

void tst_HostCommands::replayOptions()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(Programs, targets);
    QFETCH(double, speed);
    QFETCH(QString, file);

    const ReplayOptions options = parseReplayOptions(arguments);
    QCOMPARE(options.targets, targets);
    QCOMPARE(options.speed, speed);
    QCOMPARE(options.file, file);
}

void tst_HostCommands::usageErrors_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("message");

    const QByteArray simulate = " (see 'kavro-host simulate --help')";
    const QByteArray replay = " (see 'kavro-host replay --help')";
    const QByteArray send = " (see 'kavro-host send --help')";
    const QByteArray post = " (see 'kavro-host post --help')";
    const QByteArray dtc = " (see 'kavro-host dtc --help')";
    const QByteArray top = " (see 'kavro-host --help')";
    QTest::newRow("no command") << QByteArrayList{}
                                << "no command given: use send, post, status, simulate, replay, "
                                   "stream, obd, dtc or subscribe" +
                                       top;
    QTest::newRow("unknown command") << QByteArrayList{"drive"}
                                     << "'drive' is not a command: use send, post, status, "
                                        "simulate, replay, stream, obd, dtc or subscribe" +
                                            top;
    QTest::newRow("help on an unknown command")
        << QByteArrayList{"help", "drive"}
        << "'drive' is not a command: use send, post, status, simulate, replay, stream, obd, dtc "
           "or subscribe" +
               top;
    QTest::newRow("option before the command")
        << QByteArrayList{"--to", "visual", "simulate"}
        << "kavro-host has no option --to before its COMMAND" + top;
    QTest::newRow("unknown program")
        << QByteArrayList{"simulate", "--to", "pidgrid,radio"}
        << "--to takes pidgrid, visual or pidgrid,visual, not 'radio'" + simulate;
    QTest::newRow("an empty program in the list")
        << QByteArrayList{"simulate", "--to=pidgrid,"}
        << "--to takes pidgrid, visual or pidgrid,visual, not ''" + simulate;
    QTest::newRow("two programs for send")
        << QByteArrayList{"send", "--to", "pidgrid,visual", "init"}
        << "--to takes pidgrid or visual, not 'pidgrid,visual'" + send;
    QTest::newRow("rate not a number")
        << QByteArrayList{"simulate", "--rate", "fast"}
        << "--rate takes a number written with a decimal point, like 12.5, not 'fast'" + simulate;
    QTest::newRow("rate too high")
        << QByteArrayList{"simulate", "-r", "5000"}
        << "--rate takes a number from 0.1 to 1000, not '5000'" + simulate;
    QTest::newRow("rate 0") << QByteArrayList{"simulate", "--rate=0"}
                            << "--rate takes a number from 0.1 to 1000, not '0'" + simulate;
    QTest::newRow("decimal comma")
        << QByteArrayList{"simulate", "--duration", "1,5"}
        << "--duration takes a number written with a decimal point, like 12.5, not '1,5'" +
               simulate;
    QTest::newRow("negative duration")
        << QByteArrayList{"simulate", "--duration", "-3"}
        << "--duration takes a number from 0.001 to 1000000000, not '-3'" + simulate;
    QTest::newRow("seed")
        << QByteArrayList{"simulate", "--seed", "-1"}
        << "--seed takes a whole number from 0 to 18446744073709551615, not '-1'" + simulate;
    QTest::newRow("too few PIDs") << QByteArrayList{"simulate", "--pids", "10"}
                                  << "--pids takes a number from 11 to 27, not '10'" + simulate;
    QTest::newRow("too many PIDs") << QByteArrayList{"simulate", "-p28"}
                                   << "--pids takes a number from 11 to 27, not '28'" + simulate;
    QTest::newRow("value missing")
        << QByteArrayList{"simulate", "--seed"} << "--seed needs a value: --seed N" + simulate;
    QTest::newRow("short option's value missing")
        << QByteArrayList{"simulate", "-d", "2", "-r"} << "-r needs a value: -r HZ" + simulate;
    QTest::newRow("value on a flag")
        << QByteArrayList{"replay", "--help=all"} << "--help takes no value" + replay;
    QTest::newRow("csv without duration")
        << QByteArrayList{"simulate", "--csv", "x.csv"}
        << "--csv needs --duration SECONDS: how much drive to write" + simulate;
    QTest::newRow("simulate argument")
        << QByteArrayList{"simulate", "now"} << "simulate takes options only, not 'now'" + simulate;
    QTest::newRow("simulate option") << QByteArrayList{"simulate", "--speed", "2"}
                                     << "simulate has no option --speed" + simulate;
    QTest::newRow("unknown short option")
        << QByteArrayList{"simulate", "-x"} << "simulate has no option -x" + simulate;
    QTest::newRow("replay without file")
        << QByteArrayList{"replay", "--speed", "2"}
        << "replay needs a log FILE, or - to read the log from standard input" + replay;
    QTest::newRow("replay two files")
        << QByteArrayList{"replay", "a.csv", "b.csv"} << "replay takes one FILE, not 2" + replay;
    QTest::newRow("speed") << QByteArrayList{"replay", "--speed", "0", "a.csv"}
                           << "--speed takes a number from 0.01 to 1000, not '0'" + replay;
    QTest::newRow("replay option") << QByteArrayList{"replay", "--rate", "2", "a.csv"}
                                   << "replay has no option --rate" + replay;
    QTest::newRow("send without type")
        << QByteArrayList{"send", "--to", "visual"}
        << "send needs a packet TYPE: init, data, parameter, save or a number" + send;
    QTest::newRow("send, text in pieces")
        << QByteArrayList{"send", "data", "%RPM%,800;", "%MPH%,3;"}
        << "send takes TYPE and one TEXT, not 2 words after TYPE: put a TEXT with blanks "
           "between quotes" +
               send;
    QTest::newRow("packet type") << QByteArrayList{"send", "4294967296"}
                                 << "'4294967296' is not a packet type: use init, data, "
                                    "parameter, save or a number from 0 to 4294967295" +
                                        send;
    QTest::newRow("time-out") << QByteArrayList{"send", "--timeout", "soon", "init"}
                              << "--timeout takes a number of milliseconds, not 'soon'" + send;
    QTest::newRow("message") << QByteArrayList{"post", "hide"}
                             << "'hide' is not a message: use hide-all, checking-off, "
                                "checking-on or a number from 0 to 4294967295" +
                                    post;
    QTest::newRow("discovery without publishing")
        << QByteArrayList{"simulate", "--ha-discovery"}
        << "--ha-discovery goes with --publish URL" + simulate;
    QTest::newRow("password in the broker URL")
        << QByteArrayList{"replay", "--publish", "mqtt://pit:secret@broker.lan/car", "log.csv"}
        << "the broker URL holds a password, where anyone can read it with ps: give it with "
           "--password-file FILE or KAVRO_MQTT_PASSWORD" +
               replay;
    QTest::newRow("broker URL without prefix")
        << QByteArrayList{"simulate", "--publish", "mqtt://broker.lan"}
        << "the broker URL needs a topic prefix after the host, like "
           "mqtt://broker.local/kavro/car1" +
               simulate;
    QTest::newRow("publishing a written drive")
        << QByteArrayList{"simulate", "--csv", "-", "-d", "1", "--publish", "mqtt://h/car"}
        << "--csv writes the drive instead of sending it: --publish goes without it" + simulate;
    QTest::newRow("missing CA file")
        << QByteArrayList{"stream", "--publish", "mqtts://h/car", "--cafile", "/nonexistent/ca.pem"}
        << QByteArray("cannot read the CA file /nonexistent/ca.pem: no such file (see 'kavro-host "
                      "stream --help')");
    QTest::newRow("subscribe without URL")
        << QByteArrayList{"subscribe", "-t", "visual"}
        << QByteArray("subscribe takes one broker URL, like mqtt://localhost/kavro/car1 (see "
                      "'kavro-host subscribe --help')");
    QTest::newRow("dtc without port")
        << QByteArrayList{"dtc", "--json"}
        << "dtc needs --port (a serial device or tcp:HOST:PORT)" + dtc;
    QTest::newRow("dtc argument") << QByteArrayList{"dtc", "--port", "p", "now"}
                                  << "dtc takes options only, not 'now'" + dtc;
    QTest::newRow("yes without clear")
        << QByteArrayList{"dtc", "--port", "p", "--yes"}
        << "--yes confirms --clear and means nothing without it" + dtc;
    QTest::newRow("stream argument")
        << QByteArrayList{"stream", "log.csv"}
        << QByteArray("stream takes options only, not 'log.csv' (see 'kavro-host stream --help')");
}

void tst_HostCommands::usageErrors()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, message);
    int status = -1;
    const QByteArray output = runInProcess(arguments, status);
    QCOMPARE(output, "kavro-host: " + message + "\n");
    QCOMPARE(status, int(ExitUsage));
}

void tst_HostCommands::helpOnEveryCommand_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("begins");
    const QByteArray top = "usage: kavro-host COMMAND [OPTIONS] ...\n"
                           "       kavro-host help COMMAND\n\nFeeds";
    QTest::newRow("kavro-host") << QByteArrayList{"--help"} << top;
    QTest::newRow("help") << QByteArrayList{"help"} << top;
    QTest::newRow("help help") << QByteArrayList{"help", "help"} << top;
    QTest::newRow("help --help") << QByteArrayList{"help", "--help"} << top;
    QTest::newRow("help before a command") << QByteArrayList{"-h", "send", "init"} << top;
    for (const char *command : {"send", "post", "simulate", "replay", "stream", "obd"}) {
        const QByteArray usage = "usage: kavro-host " + QByteArray(command) + ' ';
        QTest::addRow("%s --help", command) << QByteArrayList{command, "--help"} << usage;
        QTest::addRow("%s -h", command) << QByteArrayList{command, "-h"} << usage;
        QTest::addRow("help %s", command) << QByteArrayList{"help", command} << usage;
    }
    QTest::newRow("help among other options") << QByteArrayList{"simulate", "--rate", "3", "-h"}
                                              << QByteArray("usage: kavro-host simulate ");
}

void tst_HostCommands::helpOnEveryCommand()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, begins);
    int status = -1;
    const QByteArray output = runInProcess(arguments, status);
    QVERIFY2(output.startsWith(begins), output.constData());
    QCOMPARE(status, int(ExitAnswered));
}

// What a user used to other Linux programs types first, with the dashboard running.
void tst_HostCommands::commonHabits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");             // a pattern for all of standard output
    QTest::addColumn<QString>("err");             // a pattern for all of standard error
    QTest::addColumn<QByteArrayList>("received"); // by the dashboard; empty: not checked

    const QString version = QRegularExpression::escape("kavro-host " KAVRO_VERSION "\n");
    const QString help = "usage: kavro-host COMMAND \\[OPTIONS\\] \\.\\.\\.\\n.*";
    const QString sendHelp = "usage: kavro-host send .*";
    const QString simulateHint = " \\(see 'kavro-host simulate --help'\\)\\n";
    QTest::newRow("-h") << QStringList{"-h"} << QByteArray() << 0 << help << "" << QByteArrayList{};
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray() << 0 << version << ""
                               << QByteArrayList{};
    QTest::newRow("-V") << QStringList{"-V"} << QByteArray() << 0 << version << ""
                        << QByteArrayList{};
    QTest::newRow("a command's --version") << QStringList{"replay", "--version"} << QByteArray()
                                           << 0 << version << "" << QByteArrayList{};
    QTest::newRow("help send") << QStringList{"help", "send"} << QByteArray() << 0 << sendHelp << ""
                               << QByteArrayList{};
    QTest::newRow("send -h") << QStringList{"send", "-h"} << QByteArray() << 0 << sendHelp << ""
                             << QByteArrayList{};
    QTest::newRow("send --to=visual")
        << QStringList{"send", "--to=visual", "parameter", "-5"} << QByteArray() << 0 << "1\\n"
        << "" << QByteArrayList{"-5"};
    QTest::newRow("send text from -") << QStringList{"send", "-t", "visual", "data", "-"}
                                      << QByteArray("%RPM%,800;") << 0 << "1\\n"
                                      << "" << QByteArrayList{"%RPM%,800;"};
    // Four samples at 8 a second; the default rate would make ten.
    QTest::newRow("simulate -r 8")
        << QStringList{"simulate", "-r", "8", "-d", "0.5", "-t", "visual"} << QByteArray() << 0
        << "simulate: [1-4] packets in [0-9.]+ s, seed \\d+(, [1-3] samples skipped to keep "
           "pace)?\\nvisual: [2-5] sent, [2-5] answered 1\\n"
        << "" << QByteArrayList{};
    QTest::newRow("simulate --bogus last")
        << QStringList{"simulate", "--rate", "5", "--bogus"} << QByteArray() << 2 << ""
        << "kavro-host: simulate has no option --bogus" + simulateHint << QByteArrayList{};
    QTest::newRow("--to ''") << QStringList{"simulate", "--to", ""} << QByteArray() << 2 << ""
                             << "kavro-host: --to needs a program: pidgrid, visual or "
                                "pidgrid,visual" +
                                    simulateHint
                             << QByteArrayList{};
    QTest::newRow("replay -") << QStringList{"replay", "--to", "visual", "-"}
                              << QByteArray("Time,%RPM%\n0,800\n0.2,900\n") << 0
                              << "replay: 2 packets from standard input, 0.2 of 0.2 s of log in "
                                 "[0-9.]+ s\\nvisual: 3 sent, 3 answered 1\\n"
                              << ""
                              << QByteArrayList{"1;%RPM%;\"Engine Speed RPM\";1;", "%RPM%,800;",
                                                "%RPM%,900;"};
    QTest::newRow("replay - malformed")
        << QStringList{"replay", "-"} << QByteArray("Time,%RPM%\n0,8OO\n") << 2 << ""
        << "<stdin>:2:3: '8OO' is not a number \\(write numbers like 14.7\\)\\n"
        << QByteArrayList{};
    QTest::newRow("simulate --csv -")
        << QStringList{"simulate", "--csv", "-", "-d", "0.3", "-r", "10", "-s", "3", "-p", "11"}
        << QByteArray() << 0
        << "Time \\(s\\),Vehicle Speed MPH \\(%MPH%\\),[^\\n]*,Current Gear \\(%CGS%\\)\\n"
           "0,[^\\n]*\\n0\\.1,[^\\n]*\\n0\\.2,[^\\n]*\\n"
        << "kavro-host: wrote 0\\.3 s of drive to standard output, seed 3\\n"
        << QByteArrayList{};
    QTest::newRow("replay a directory")
        << QStringList{"replay", QDir::tempPath()} << QByteArray() << 2 << ""
        << "kavro-host: cannot read " + QRegularExpression::escape(QDir::tempPath()) +
               ": it is a directory, not a log file\\n"
        << QByteArrayList{};
    QTest::newRow("a log separated by semicolons")
        << QStringList{"replay", "-t", "visual", "-"}
        << QByteArray("Time (s);Engine (%RPM%);%IGV%\n0;800;14,1\n0,2;900;14,2\n") << 0
        << "replay: 2 packets from standard input, 0.2 of 0.2 s of log in [0-9.]+ s\\n"
           "visual: 3 sent, 3 answered 1\\n"
        << ""
        << QByteArrayList{"2;%RPM%;Engine;1;%IGV%;\"Ignition Voltage V\";2;",
                          "%RPM%,800;%IGV%,14.1;", "%RPM%,900;%IGV%,14.2;"};
}

void tst_HostCommands::commonHabits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArrayList, received);

    Display visual(Program::Visual);
    QProcess host;
    start(host, arguments);
    host.write(input);
    host.closeWriteChannel();
    finish(host);
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    const auto whole = [](const QString &pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                  QRegularExpression::DotMatchesEverythingOption);
    };
    QVERIFY2(whole(out).match(output).hasMatch(), qPrintable(output));
    QVERIFY2(whole(err).match(errors).hasMatch(), qPrintable(errors));
    QCOMPARE(host.exitCode(), status);
    if (!received.isEmpty()) {
        QByteArrayList texts;
        for (const hostlink::HostPacket &packet : std::as_const(visual.packets))
            texts.append(packet.text);
        QCOMPARE(texts, received);
    }
}

void tst_HostCommands::simulateStreamsInTheUsersLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<char>("separator");
    QTest::newRow("decimal point") << QByteArray("C.UTF-8") << '.';
    QTest::newRow("decimal comma") << QByteArray("de_DE.UTF-8") << ',';
}

void tst_HostCommands::simulateStreamsInTheUsersLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(char, separator);

    Display visual(Program::Visual);
    QProcess host;
    start(host,
          {"simulate", "--to", "visual", "--duration", "1", "--rate", "20", "--seed", "4", "--pids",
           "15"},
          locale);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QStringList summary = QString::fromUtf8(host.readAllStandardOutput()).split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(summary.value(0), "4");
    QVERIFY2(headline.packets > 0, qPrintable(summary.value(0)));
    QCOMPARE(headline.packets + headline.skipped, 20);
    QCOMPARE(summary.value(1), sentAndAnswered("visual", headline.packets + 1));
    QCOMPARE(host.readAllStandardError(), QByteArray());

    DriveSettings settings;
    settings.seed = 4;
    settings.duration = 1;
    settings.pids = 15;
    FakeClock clock;
    RecordingFeed expected(clock);
    streamDrive(settings, separator, clock, expected);
    QCOMPARE(visual.packets.first().type, quint32(hostlink::ptInit));
    QCOMPARE(visual.packets.first().text, expected.packets.first().text);
    QCOMPARE(visual.dataTexts().size(), headline.packets);
    QVERIFY(isSubsequence(visual.dataTexts(), expected.dataTexts()));
}

void tst_HostCommands::simulateFeedsWhoeverIsRunning()
{
    Display visual(Program::Visual);
    QProcess host;
    start(host, {"simulate", "--duration", "0.5", "--rate", "10"});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(QString::fromUtf8(lines.value(0)));
    QVERIFY2(headline.packets > 0, lines.value(0).constData());
    QCOMPARE(headline.packets + headline.skipped, 5);
    QCOMPARE(lines.value(1), QByteArray("pidgrid: not running"));
    QCOMPARE(lines.value(2), sentAndAnswered("visual", headline.packets + 1));
    QCOMPARE(visual.packets.size(), headline.packets + 1);
}

void tst_HostCommands::nothingRunning_data()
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
    const QString log = QDir::temp().filePath("kavro-never-written.csv");
    QTest::newRow("obd, recording for the programs too")
        << QStringList{"obd", "--port", "/nonexistent/ttyUSB0", "--to", "visual", "--record", log}
        << "kavro-host: not running: visual\nkavro-host: nothing recorded: " +
               QFile::encodeName(log) + " not written\n";
}

void tst_HostCommands::nothingRunning()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QProcess host;
    start(host, arguments);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitNotRunning));
    QCOMPARE(host.readAllStandardError(), message);
    QCOMPARE(host.readAllStandardOutput(), QByteArray());
}

void tst_HostCommands::ctrlCStopsCleanly()
{
    Display pidgrid(Program::PidGrid);
    QProcess host;
    start(host, {"simulate", "--to", "pidgrid", "--rate", "50"});
    QTRY_VERIFY(pidgrid.packets.size() > 5);
    ::kill(pid_t(host.processId()), SIGINT);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    const qsizetype received = pidgrid.packets.size();
    QCOMPARE(lines.value(1), "pidgrid: " + QByteArray::number(received) + " sent, " +
                                 QByteArray::number(received) + " answered 1");
}

void tst_HostCommands::signalsStopAReplayBehindSchedule_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// Rows of one moment go out one right after the other: the stream never waits for its
// schedule, and must still stop when told.
void tst_HostCommands::signalsStopAReplayBehindSchedule()
{
    QFETCH(int, signal);
    const qsizetype rows = 200000;
    const QString path = QDir(runtime_->path()).filePath("burst.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time,%RPM%\n");
    file.write(QByteArray("0,800\n").repeated(rows));
    file.close();

    Display visual(Program::Visual);
    QProcess host;
    start(host, {"replay", "--to", "visual", path});
    QTRY_VERIFY(visual.packets.size() > 20);
    ::kill(pid_t(host.processId()), signal);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    QVERIFY(visual.packets.size() < rows + 1);
    QCOMPARE(lines.value(1), sentAndAnswered("visual", visual.packets.size()));
}

void tst_HostCommands::simulateLastsItsDuration()
{
    Display visual(Program::Visual);
    QProcess host;
    // A rate so low that the only sample is due at once.
    start(host, {"simulate", "--to", "visual", "--duration", "0.6", "--rate", "1", "--seed", "5"});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QString headline = QString::fromUtf8(host.readAllStandardOutput()).section('\n', 0, 0);
    const QRegularExpressionMatch match =
        QRegularExpression("^simulate: 1 packet in ([0-9.]+) s, seed 5$").match(headline);
    QVERIFY2(match.hasMatch(), qPrintable(headline));
    QVERIFY2(match.captured(1).toDouble() >= 0.6, qPrintable(headline));
    QCOMPARE(visual.dataTexts().size(), 1);
}

void tst_HostCommands::aHungProgramDoesNotStarveTheOther()
{
    Display pidgrid(Program::PidGrid);
    StuckProgram visual(Program::Visual);
    QVERIFY(visual.listening());
    QProcess host;
    start(host, {"simulate", "--rate", "20", "--duration", "2", "--seed", "4"});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitNoAnswer));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const SimulateHeadline headline = parseSimulateHeadline(QString::fromUtf8(lines.value(0)));
    QVERIFY2(headline.packets >= 0, lines.value(0).constData());
    // The stream kept its pace: the dashboard's silence skipped none of its samples (a busy
    // machine may skip a few).
    QVERIFY2(headline.skipped < 10, lines.value(0).constData());
    QCOMPARE(lines.value(1), sentAndAnswered("pidgrid", headline.packets + 1));
    QVERIFY2(lines.value(2).startsWith("visual: 1 sent, 0 answered 1, 1 unanswered, "),
             lines.value(2).constData());
    QCOMPARE(host.readAllStandardError(),
             QByteArray("kavro-host: visual did not answer the last packet in time\n"));
}

void tst_HostCommands::sendStopsReadingAtTheLimit()
{
    // Far more input than a packet takes; its bytes cost nothing until they are read.
    std::FILE *in = std::tmpfile();
    QVERIFY(in);
    const auto closeInput = qScopeGuard([in] { std::fclose(in); });
    QCOMPARE(::ftruncate(fileno(in), 256 * 1024 * 1024), 0);

    int status = -1;
    const QByteArray output = runInProcess({"send", "--to", "visual", "data"}, status, in);
    QCOMPARE(status, int(ExitUsage));
    QVERIFY2(std::ftell(in) <= hostlink::MaxPayload + 1,
             qPrintable(QString::number(std::ftell(in))));
    QCOMPARE(output, QByteArray("kavro-host: standard input holds more than the 1 MiB limit of a "
                                "packet text; stopped reading there, nothing sent (see "
                                "'kavro-host send --help')\n"));
}

void tst_HostCommands::replayRefusesAMalformedLogBeforeSending()
{
    const QString path = QDir(runtime_->path()).filePath("bad.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time,%RPM%,%MPH%\n0,800,0\n0.1,810,0.2\n0.2,82O,0.4\n");
    file.close();

    Display visual(Program::Visual);
    QProcess host;
    start(host, {"replay", path});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitUsage));
    QCOMPARE(QString::fromUtf8(host.readAllStandardError()),
             path + ":4:5: '82O' is not a number (write numbers like 14.7)\n");
    QVERIFY(visual.packets.isEmpty());

    QProcess missing;
    start(missing, {"replay", path + ".gone"});
    finish(missing);
    QCOMPARE(missing.exitCode(), int(ExitUsage));
    QVERIFY(missing.readAllStandardError().startsWith("kavro-host: cannot read "));
}

void tst_HostCommands::replayStreamsALog()
{
    const QString path = QFINDTESTDATA("../../examples/drive.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReplayLog log = parseReplayLog(file.readAll());

    Display pidgrid(Program::PidGrid);
    Display visual(Program::Visual);
    QProcess host;
    start(host, {"replay", "--speed", "100", path});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    const QByteArray count = QByteArray::number(log.rows.size());
    QVERIFY2(lines.value(0).startsWith("replay: " + count + " packets from "),
             lines.value(0).constData());
    // The stream keeps the pace of the faster program, which gets every row; the slower one may
    // have skipped rows it could not keep up with, but answered all it got.
    const QRegularExpression summary("^(pidgrid|visual): (\\d+) sent, (\\d+) answered 1"
                                     "(?:, (\\d+) skipped while it was behind)?$");
    qsizetype everyRow = 0;
    for (const QByteArray &line : lines.mid(1, 2)) {
        const QRegularExpressionMatch match = summary.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        QCOMPARE(match.captured(2), match.captured(3));
        QCOMPARE(match.captured(2).toLongLong() + match.captured(4).toLongLong(),
                 log.rows.size() + 1);
        everyRow += match.captured(4).isEmpty() ? 1 : 0;
    }
    QVERIFY(everyRow >= 1);
    QCOMPARE(visual.packets.first().text, logInitText(log.columns));
    QCOMPARE(pidgrid.packets.first().text, logInitText(log.columns));
    QCOMPARE(std::max(visual.dataTexts().size(), pidgrid.dataTexts().size()), log.rows.size());
}

// The log is far larger than the memory the host may take: it is checked and sent a line at a
// time. Its rows are long, each cell padded with blanks, so that few packets make a large file.
void tst_HostCommands::replayHoldsOneLineOfALargeLog()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's own memory does not fit under a memory limit");
#endif
    const int rows = 24;
    const QString path = QDir(runtime_->path()).filePath("large.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time,%RPM%\n");
    const QByteArray padding(3 * 1024 * 1024, ' ');
    for (int k = 0; k < rows; ++k)
        file.write(QByteArray::number(k) + "," + padding + QByteArray::number(800 + k) + '\n');
    file.close();
    const rlim_t memoryLimit = 32 * 1024 * 1024;
    QVERIFY(file.size() > qint64(2 * memoryLimit));

    Display visual(Program::Visual);
    QProcess host;
    host.setChildProcessModifier([memoryLimit] {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_DATA, &limit);
    });
    start(host, {"replay", "--to", "visual", "--speed", "1000", path});
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    QCOMPARE(host.readAllStandardError(), QByteArray());
    QVERIFY(host.readAllStandardOutput().startsWith("replay: 24 packets from "));
    QCOMPARE(visual.dataTexts().size(), rows);
    QCOMPARE(visual.dataTexts().last(), QByteArray("%RPM%,823;"));
}

// A terminal shows how far the check has come before anything is sent.
void tst_HostCommands::replayShowsItsCheckOnATerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);

    Display visual(Program::Visual);
    QProcess host;
    host.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    start(host, {"replay", "--to", "visual", "--speed", "1000",
                 QFINDTESTDATA("../../examples/drive.csv")});
    ::close(terminal);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));

    QByteArray shown;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, n);
    const qsizetype checked = shown.indexOf("replay: checking ");
    QVERIFY2(checked >= 0, shown.constData());
    QVERIFY2(shown.indexOf("[########################] 100%") > checked, shown.constData());
    QVERIFY2(shown.indexOf("replay [") > checked, shown.constData());
}

void tst_HostCommands::simulateWritesALogThatReplays()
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

void tst_HostCommands::streamSendsEachLineAsItArrives()
{
    Display visual(Program::Visual);
    QProcess host;
    start(host, {"stream", "--to", "visual"});
    host.write("Time,%RPM%\n0,800\n");
    QTRY_COMPARE(visual.packets.size(), 2);
    QCOMPARE(visual.dataTexts(), QByteArrayList{"%RPM%,800;"});
    host.write("0.1,fast\n\n0.2,900");
    // The last line has no line end yet: it is complete only when the input ends.
    QTest::qWait(200);
    QCOMPARE(visual.packets.size(), 2);
    host.closeWriteChannel();
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    QCOMPARE(visual.dataTexts(), (QByteArrayList{"%RPM%,800;", "%RPM%,900;"}));
    QCOMPARE(host.readAllStandardError(),
             QByteArray("kavro-host: line 3, column 5: 'fast' is not a number (write numbers like "
                        "14.7); line skipped\n"));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).startsWith("stream: 2 packets from 5 lines in "),
             lines.value(0).constData());
    QVERIFY2(lines.value(0).endsWith(" s, 1 line skipped"), lines.value(0).constData());
    QCOMPARE(lines.value(1), sentAndAnswered("visual", 3));
}

void tst_HostCommands::ctrlCStopsAStreamWaitingForInput()
{
    Display pidgrid(Program::PidGrid);
    QProcess host;
    start(host, {"stream", "-t", "pidgrid"});
    host.write("%RPM%,800;\n");
    QTRY_COMPARE(pidgrid.packets.size(), 2);
    ::kill(pid_t(host.processId()), SIGINT);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArrayList lines = host.readAllStandardOutput().split('\n');
    QVERIFY2(lines.value(0).startsWith("stream: 1 packet from 1 line in "),
             lines.value(0).constData());
    QVERIFY2(lines.value(0).endsWith(", stopped"), lines.value(0).constData());
    QCOMPARE(lines.value(1), sentAndAnswered("pidgrid", 2));
}

void tst_HostCommands::replayReadsOnlyWhatItCanCheckWhole_data()
{
    QTest::addColumn<QString>("log");   // fifo, unfinished (a log still being written) or -
    QTest::addColumn<QString>("input"); // a file as standard input
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // a pattern for all of standard error, LOG its path
    QTest::addColumn<int>("rows");    // sent

    QTest::newRow("a named pipe without a writer")
        << "fifo" << QString() << int(ExitUsage)
        << "kavro-host: cannot replay LOG: it is no regular file but a pipe or a device, and a "
           "log is read twice \\(checked whole, then sent\\); give it on standard input, as -\\n"
        << 0;
    QTest::newRow("a half-written last line")
        << "unfinished" << QString() << int(ExitAnswered)
        << "kavro-host: LOG: line 4 has no line end and is no whole row: the log ends before "
           "it\\n"
        << 2;
    QTest::newRow("endless standard input")
        << "-"
        << "/dev/zero" << int(ExitUsage)
        << "kavro-host: standard input holds more than 256 MiB, more than replay keeps to check "
           "it; save the log to a file and give its name\\n"
        << 0;
}

void tst_HostCommands::replayReadsOnlyWhatItCanCheckWhole()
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
    const QString path = log == "-" ? log : folder.filePath(log);

    Display visual(Program::Visual);
    QProcess host;
    if (!input.isEmpty())
        host.setStandardInputFile(input);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", runtime_->path()); // where standard input is kept
    host.setProcessEnvironment(environment);
    host.start(KAVRO_HOST_BINARY, {"replay", "--to", "visual", "--speed", "1000", path});
    finish(host);
    QCOMPARE(host.exitCode(), status);
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QString(err).replace("LOG", QRegularExpression::escape(path))))
                 .match(errors)
                 .hasMatch(),
             qPrintable(errors));
    QCOMPARE(visual.dataTexts().size(), rows);
}

void tst_HostCommands::signalsStopAStreamWhoseInputNeverPauses_data()
{
    QTest::addColumn<QString>("input"); // a file, or the line a writer repeats for ever
    QTest::addColumn<int>("signal");
    QTest::newRow("lines, Ctrl-C") << "%RPM%,1;" << SIGINT;
    QTest::newRow("lines, SIGTERM") << "%RPM%,1;" << SIGTERM;
    QTest::newRow("zeros, Ctrl-C") << "/dev/zero" << SIGINT;
}

void tst_HostCommands::signalsStopAStreamWhoseInputNeverPauses()
{
    QFETCH(QString, input);
    QFETCH(int, signal);
    Display pidgrid(Program::PidGrid);
    QProcess writer;
    QProcess host;
    const auto stopWriter = qScopeGuard([&] {
        writer.kill();
        writer.waitForFinished();
    });
    if (input.startsWith('/')) {
        host.setStandardInputFile(input);
    } else {
        writer.setStandardOutputProcess(&host);
        writer.start("yes", {input});
    }
    start(host, {"stream", "--to", "pidgrid"});
    // Lines sent, or the first overlong one told: the stream runs and hears its signals.
    QByteArray told;
    QTRY_VERIFY(!pidgrid.packets.isEmpty() || !(told += host.readAllStandardError()).isEmpty());
    ::kill(pid_t(host.processId()), signal);
    finish(host);
    QCOMPARE(host.exitCode(), int(ExitAnswered));
    const QByteArray headline = host.readAllStandardOutput().split('\n').value(0);
    QVERIFY2(headline.endsWith(", stopped"), headline.constData());
}

QTEST_MAIN(tst_HostCommands)
#include "tst_hostcommands.moc"
