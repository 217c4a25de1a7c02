#include "commandline.h"
#include "stream.h"

#include "display.h"
#include "frame.h"
#include "hostprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace hostcli;
using hostlink::Program;

using Programs = QList<Program>;
Q_DECLARE_METATYPE(Programs)

// The command line: options, usage errors, help and the habits every command shares.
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
    void sendStopsReadingAtTheLimit();

private:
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
    startHost(host, arguments);
    host.write(input);
    host.closeWriteChannel();
    finishHost(host);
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

QTEST_MAIN(tst_HostCommands)
#include "tst_hostcommands.moc"
