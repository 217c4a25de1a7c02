// Measures what the host feels of a display program: round trips through the real transport,
// sustained packet rate, the program's CPU time and memory, and its start-up time. The floor is
// a bare echo server on the same transport, measured in the same run.

#include "client.h"
#include "conversions.h"
#include "endpoint.h"
#include "server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "kavro-bench: FAILED: %s\n", message.c_str());
    std::exit(1);
}

struct Stats
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Stats summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::size_t(q * double(samples.size() - 1))]; };
    return {at(0.5), at(0.99), samples.back()};
}

// The PIDs of the benchmark: the dashboard's keys first, then more up to the count.
QList<QByteArray> pidKeys(int count)
{
    QList<QByteArray> keys{"%MPH%", "%RPM%", "%MAF%", "%SPK%", "%KRS%", "%IGV%",
                           "%TPS%", "%HO1%", "%LC1AFR%", "%LTF%", "%CGS%", "%ECT%"};
    for (int i = int(keys.size()); i < count; ++i)
        keys.append("%PID" + QByteArray::number(i) + "%");
    keys.resize(count);
    return keys;
}

QByteArray initText(int count)
{
    QByteArray text = QByteArray::number(count) + ';';
    const auto keys = pidKeys(count);
    for (int i = 0; i < count; ++i)
        text += keys[i] + ";\"Bench value " + QByteArray::number(i + 1) + "\";" +
                QByteArray::number(i + 1) + ';';
    return text;
}

// A DATA text whose values change from packet to packet and cross the threshold of 0.
QByteArray dataText(int items, int sequence)
{
    QByteArray text;
    const auto keys = pidKeys(items);
    for (int i = 0; i < items; ++i) {
        const double value = ((sequence + i) % 2 ? 1 : -1) * (1 + (sequence * 7 + i * 13) % 97);
        text += keys[i] + ',' + hostlink::FloatToStr(value / 10.0) + ';';
    }
    return text;
}

struct ProcessUsage
{
    double cpuSeconds = 0;
    long rssKiB = 0;
};

ProcessUsage usage(pid_t pid)
{
    ProcessUsage result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(::sysconf(_SC_CLK_TCK));
        result.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                result.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return result;
}

pid_t spawn(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + arguments[0]);
    return pid;
}

// Connects as soon as the endpoint accepts a packet; returns the milliseconds that took.
double waitUntilServing(hostlink::Client &client, const QString &path, pid_t pid)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            fail("the program exited at start");
        try {
            client.connectTo(path);
            client.sendPacket(hostlink::ptParameter, "0", 5000);
            return double(clock.nsecsElapsed()) / 1e6;
        } catch (const hostlink::TransportError &) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    fail("the program never accepted a packet");
}

Stats roundTrips(hostlink::Client &client, int items, int packets, qint32 expected)
{
    std::vector<double> micros;
    micros.reserve(std::size_t(packets));
    std::vector<QByteArray> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(dataText(items, i));
    for (int i = 0; i < packets; ++i) {
        const QByteArray &text = texts[std::size_t(i % 64)];
        QElapsedTimer clock;
        clock.start();
        const qint32 result = client.sendPacket(hostlink::ptData, text, 10000);
        micros.push_back(double(clock.nsecsElapsed()) / 1e3);
        if (result != expected)
            fail("DATA answered " + std::to_string(result) + ", expected " +
                 std::to_string(expected));
    }
    return summarise(std::move(micros));
}

int echoServer(const QString &path)
{
    int argc = 1;
    char name[] = "kavro-bench-echo";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    hostlink::Server server;
    server.setPacketHandler([](const hostlink::HostPacket &) { return 1; });
    server.listen(path);
    return app.exec();
}

void print(const char *what, const Stats &stats, const Stats &floor)
{
    std::printf("  %-28s median %7.1f us  p99 %7.1f us  max %8.1f us   (x%.2f / x%.2f of the floor)\n",
                what, stats.median, stats.p99, stats.max, stats.median / floor.median,
                stats.p99 / floor.p99);
}

int usageError()
{
    std::fprintf(stderr,
                 "usage: kavro-bench echo SOCKET\n"
                 "       kavro-bench run --program pidgrid|visual --exe PATH [--packets N]\n"
                 "                       [--soak N] [--after-init COMMAND]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "echo")
        return echoServer(QString::fromLocal8Bit(argv[2]));
    if (argc < 2 || std::string(argv[1]) != "run")
        return usageError();

    std::string programName, exe, afterInit;
    int packets = 20000;
    int soak = 100000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--program")
            programName = argv[i + 1];
        else if (option == "--exe")
            exe = argv[i + 1];
        else if (option == "--packets")
            packets = std::atoi(argv[i + 1]);
        else if (option == "--soak")
            soak = std::atoi(argv[i + 1]);
        else if (option == "--after-init")
            afterInit = argv[i + 1];
        else
            return usageError();
    }
    const auto program = hostlink::programFromName(QString::fromStdString(programName));
    if (!program || exe.empty() || packets < 100)
        return usageError();
    const bool grid = *program == hostlink::Program::PidGrid;

    // The floor: the same packets, the same transport, a handler that does nothing.
    const QString echoPath = hostlink::runtimeDirectory() + QStringLiteral("/bench-echo.sock");
    const pid_t echo = spawn({argv[0], "echo", echoPath.toStdString()});
    hostlink::Client echoClient;
    waitUntilServing(echoClient, echoPath, echo);
    const Stats floor12 = roundTrips(echoClient, 12, packets, 1);
    const Stats floor60 = roundTrips(echoClient, 60, packets, 1);
    ::kill(echo, SIGTERM);
    ::waitpid(echo, nullptr, 0);

    const pid_t pid = spawn({exe});
    hostlink::Client client;
    const double launchMs = waitUntilServing(client, hostlink::endpointPath(*program), pid);
    const ProcessUsage atStart = usage(pid);

    const int pidCount = 60;
    const qint32 initAnswer = client.sendPacket(hostlink::ptInit, initText(pidCount), 10000);
    if (initAnswer != 1)
        fail("INIT answered " + std::to_string(initAnswer));
    if (!afterInit.empty() && std::system(afterInit.c_str()) != 0)
        fail("the after-init command failed: " + afterInit);
    if (grid)
        client.postMessage(hostlink::WM_CHECKINGON, 10000);
    const ProcessUsage afterInitUsage = usage(pid);

    // Visual answers 1 for every DATA packet whose last item was read; so does the grid.
    const Stats data12 = roundTrips(client, 12, packets, 1);
    const Stats data60 = roundTrips(client, 60, packets, 1);

    const ProcessUsage beforeBurst = usage(pid);
    QElapsedTimer burst;
    burst.start();
    const int burstPackets = packets;
    roundTrips(client, 60, burstPackets, 1);
    const double burstSeconds = double(burst.nsecsElapsed()) / 1e9;
    const ProcessUsage afterBurst = usage(pid);

    const ProcessUsage beforeSoak = usage(pid);
    roundTrips(client, 12, soak, 1);
    const ProcessUsage afterSoak = usage(pid);

    std::printf("%s (%s)\n", programName.c_str(), exe.c_str());
    std::printf("  launch to first packet       %7.1f ms\n", launchMs);
    print("DATA 12 items round trip", data12, floor12);
    print("DATA 60 items round trip", data60, floor60);
    std::printf("  floor (echo) 12 / 60 items   median %7.1f / %7.1f us  p99 %7.1f / %7.1f us\n",
                floor12.median, floor60.median, floor12.p99, floor60.p99);
    std::printf("  sustained DATA 60 items      %7.0f packets/s, %6.1f us CPU per packet\n",
                burstPackets / burstSeconds,
                (afterBurst.cpuSeconds - beforeBurst.cpuSeconds) * 1e6 / burstPackets);
    std::printf("  resident memory              start %ld KiB, after INIT %ld KiB, "
                "after %d more DATA %ld KiB (growth %+ld KiB)\n",
                atStart.rssKiB, afterInitUsage.rssKiB, soak, afterSoak.rssKiB,
                afterSoak.rssKiB - beforeSoak.rssKiB);
    std::fflush(stdout);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return 0;
}
