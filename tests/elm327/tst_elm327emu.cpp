// The emulator program itself, through a real pseudo-terminal and a real socket.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

class Emulator
{
public:
    ~Emulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Starts the program and returns the address it printed once ready.
    QString start(const QStringList &arguments)
    {
        process.setProgram(ELM327_EMU_BINARY);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        QDeadlineTimer deadline(10000);
        while (!process.canReadLine() && !deadline.hasExpired() &&
               process.state() != QProcess::NotRunning)
            process.waitForReadyRead(100);
        const QByteArray line = process.readLine().trimmed();
        return line.startsWith("ready ") ? QString::fromLocal8Bit(line.mid(6)) : QString();
    }

    // Stops it as the tests' scripts do and returns its exit status, -1 if it did not end.
    int terminate()
    {
        process.terminate();
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QProcess process;
};

// Reads until the byte end (the prompt unless told), a hang-up or the deadline; a hang-up shows
// as a trailing '!'. Byte by byte, so that nothing after end is taken.
QByteArray untilPrompt(int fd, int timeoutMs = 3000, char end = '>')
{
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    while (!received.endsWith(end) && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[1];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return received + '!';
        received.append(buffer, n);
    }
    return received;
}

QByteArray ask(int fd, const QByteArray &command)
{
    const QByteArray line = command + '\r';
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        return "write failed";
    return untilPrompt(fd);
}

// Opens the adapter as a scan tool opens a serial port: raw, at some baud rate.
int openSerial(const QString &path, speed_t baud)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || tcgetattr(fd, &tio) != 0)
        return -1;
    cfmakeraw(&tio);
    cfsetspeed(&tio, baud);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

int connectTcp(const QString &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(address.section(':', 1).toUInt()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(20);
    }
    return true;
}

} // namespace

class tst_Elm327Emu : public QObject
{
    Q_OBJECT
private slots:
    void pseudoTerminal();
    void tcp();
    void lineSpeed();
    void vanishesAndComesBack_data();
    void vanishesAndComesBack();
    void badArguments();
};

void tst_Elm327Emu::pseudoTerminal()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyOBD");
    Emulator emulator;
    QCOMPARE(emulator.start({"--pty", link, "--delay", "0"}), link);
    QVERIFY(QFile::symLinkTarget(link).startsWith("/dev/pts/"));

    int fd = openSerial(link, B38400);
    QVERIFY(fd >= 0);
    QCOMPARE(ask(fd, "ATZ"), QByteArray("ATZ\r\r\rELM327 v1.5\r\r>"));
    QCOMPARE(ask(fd, "ATE0"), QByteArray("ATE0\rOK\r\r>"));
    QVERIFY(ask(fd, "0100").startsWith("SEARCHING...\r41 00 BF"));

    // A scan tool trying another baud rate closes and reopens the port; the adapter stays set up.
    ::close(fd);
    fd = openSerial(link, B9600);
    QVERIFY(fd >= 0);
    QCOMPARE(ask(fd, "ATI"), QByteArray("ELM327 v1.5\r\r>"));
    QVERIFY(ask(fd, "010C").startsWith("41 0C "));
    ::close(fd);

    QCOMPARE(emulator.terminate(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// The speed the client sets on its end of the pseudo-terminal is the one its bytes go at.
void tst_Elm327Emu::lineSpeed()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyOBD");
    Emulator emulator;
    QCOMPARE(emulator.start({"--pty", link, "--delay", "0", "--baud", "9600"}), link);
    const int fd = openSerial(link, B38400);
    QVERIFY(fd >= 0);
    const auto setSpeed = [fd](speed_t baud) {
        termios tio{};
        return tcgetattr(fd, &tio) == 0 && cfsetspeed(&tio, baud) == 0 &&
               tcsetattr(fd, TCSADRAIN, &tio) == 0;
    };
    QCOMPARE(::write(fd, "ATI\r", 4), 4);
    QCOMPARE(untilPrompt(fd, 300), QByteArray());

    QVERIFY(setSpeed(B9600));
    // A return ends the noise the adapter took for the start of a command.
    ask(fd, "");
    QCOMPARE(ask(fd, "ATE0"), QByteArray("ATE0\rOK\r\r>"));
    QCOMPARE(ask(fd, "ATBRT28"), QByteArray("OK\r\r>"));
    // AT BRD 23: "OK" at 9600, then the identity at 4000 kbps / 35.
    QCOMPARE(::write(fd, "ATBRD23\r", 8), 8);
    QCOMPARE(untilPrompt(fd, 3000, '\r'), QByteArray("OK\r"));
    QVERIFY(setSpeed(B115200));
    QCOMPARE(untilPrompt(fd, 3000, '\r'), QByteArray("ELM327 v1.5\r"));
    // Our return within its wait: the adapter keeps the new speed.
    QCOMPARE(ask(fd, ""), QByteArray("OK\r\r>"));
    QCOMPARE(ask(fd, "ATI"), QByteArray("ELM327 v1.5\r\r>"));
    ::close(fd);
    QCOMPARE(emulator.terminate(), 0);
}

void tst_Elm327Emu::tcp()
{
    Emulator emulator;
    const QString address = emulator.start({"--tcp", "0", "--delay", "0", "--car", "can29"});
    QVERIFY2(address.startsWith("127.0.0.1:") && address.section(':', 1).toUInt() > 0,
             qPrintable(address));

    const int first = connectTcp(address);
    QVERIFY(first >= 0);
    QCOMPARE(ask(first, "ATZ"), QByteArray("ATZ\r\r\rELM327 v1.5\r\r>"));
    QCOMPARE(ask(first, "ATE0"), QByteArray("ATE0\rOK\r\r>"));
    QCOMPARE(ask(first, "ATH1"), QByteArray("OK\r\r>"));
    QVERIFY(ask(first, "0100").startsWith("SEARCHING...\r18 DA F1 10 06 41 00 "));

    // One client at a time: a second one is turned away while the first is served.
    const int second = connectTcp(address);
    QVERIFY(second >= 0);
    QCOMPARE(untilPrompt(second), QByteArray("!"));
    ::close(second);
    QVERIFY(ask(first, "010D").startsWith("18 DA F1 10 03 41 0D "));
    ::close(first);

    const int third = connectTcp(address);
    QVERIFY(third >= 0);
    QCOMPARE(ask(third, "ATI"), QByteArray("ELM327 v1.5\r\r>"));
    ::close(third);
    QCOMPARE(emulator.terminate(), 0);
}

void tst_Elm327Emu::vanishesAndComesBack_data()
{
    QTest::addColumn<bool>("overTcp");
    QTest::newRow("pty") << false;
    QTest::newRow("tcp") << true;
}

void tst_Elm327Emu::vanishesAndComesBack()
{
    QFETCH(bool, overTcp);
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyOBD");
    Emulator emulator;
    const QStringList port = overTcp ? QStringList{"--tcp", "0"} : QStringList{"--pty", link};
    const QString address =
        emulator.start(port + QStringList{"--delay", "0", "--fault", "vanish:0.3:0.6"});
    QVERIFY(!address.isEmpty());
    const auto open = [&] { return overTcp ? connectTcp(address) : openSerial(link, B38400); };

    const int fd = open();
    QVERIFY(fd >= 0);
    QCOMPARE(ask(fd, "ATE0"), QByteArray("ATE0\rOK\r\r>"));
    QVERIFY(ask(fd, "0100").startsWith("SEARCHING...\r41 00 "));

    // The client sees its port hang up; meanwhile nothing can be opened at the address.
    QCOMPARE(untilPrompt(fd, 5000), QByteArray("!"));
    ::close(fd);
    const int refused = open();
    QCOMPARE(refused, -1);
    if (!overTcp)
        QVERIFY(!QFileInfo(link).isSymLink());

    int again = -1;
    QVERIFY(waitFor([&] { return (again = open()) >= 0; }));
    // A freshly powered adapter: echo is on again.
    QCOMPARE(ask(again, "ATI"), QByteArray("ATI\rELM327 v1.5\r\r>"));
    QVERIFY(ask(again, "0100").startsWith("0100\rSEARCHING...\r41 00 "));
    ::close(again);
    QCOMPARE(emulator.terminate(), 0);
}

void tst_Elm327Emu::badArguments()
{
    QProcess process;
    process.start(ELM327_EMU_BINARY, {"--tcp", "0", "--fault", "flaky:3"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("bad fault \"flaky:3\""));
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_MAIN(tst_Elm327Emu)
#include "tst_elm327emu.moc"
