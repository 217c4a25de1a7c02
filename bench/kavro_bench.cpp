// Measures what the host feels of a display program: round trips through the real transport,
// sustained packet rate, the program's CPU time and memory, and its start-up time. The floor is
// a bare echo server on the same transport, measured in the same run. Every answer is checked:
// a program that does not answer, or answers what it should not, fails the run.

#include "client.h"
#include "conversions.h"
#include "endpoint.h"
#include "frame.h"
#include "hostpacket.h"
#include "processmemory.h"

#include "benchoptions.h"
#include "benchsystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace bench;

namespace {

// The program under test, so that a failure can say how it ended and leave nothing behind.
pid_t programPid = -1;
// Path of the file that receives the program's standard output and error; fail() prints its end.
std::string programLog;

// Returns at most the last 600 bytes of the file after trimming whitespace, or an empty string
// when the file cannot be opened.
std::string tail(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll().trimmed();
    return text.mid(std::max<qsizetype>(0, text.size() - 600)).toStdString();
}

// If the program has already ended, this reports its exit status or signal. Otherwise it kills the
// program and reaps it, so nothing outlives the run. It then prints the end of the program's log
// and exits with status 1.
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "kavro-bench: FAILED: %s\n", message.c_str());
    if (programPid > 0) {
        int status = 0;
        if (::waitpid(programPid, &status, WNOHANG) == programPid) {
            if (WIFEXITED(status))
                std::fprintf(stderr, "kavro-bench: the program exited with status %d\n",
                             WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                std::fprintf(stderr, "kavro-bench: the program was killed by signal %d\n",
                             WTERMSIG(status));
        } else {
            ::kill(programPid, SIGKILL);
            ::waitpid(programPid, nullptr, 0);
        }
        const std::string output = tail(programLog);
        if (!output.empty())
            std::fprintf(stderr, "kavro-bench: the program's last output (%s):\n%s\n",
                         programLog.c_str(), output.c_str());
    }
    std::exit(1);
}

// The PIDs of the benchmark: the dashboard's keys first, each with its instrument's range, then
// more up to the count.
struct BenchPid
{
    // The key as it appears in INIT and DATA text, percent signs included.
    QByteArray key;
    // The largest magnitude a DATA value takes for this key; dataText scales every value by it.
    double range;
};

std::vector<BenchPid> benchPids(int count)
{
    // The twelve named keys come first; a count under 12 is cut down to its first keys by the
    // resize below.
    std::vector<BenchPid> pids{{"%MPH%", 160},   {"%RPM%", 8000}, {"%MAF%", 13000}, {"%SPK%", 50},
                               {"%KRS%", 16},    {"%IGV%", 20},   {"%TPS%", 100},   {"%HO1%", 1200},
                               {"%LC1AFR%", 20}, {"%LTF%", 25},   {"%CGS%", 6},     {"%ECT%", 120}};
    // Keys past the twelfth are numbered from 13 with a range of 100: a count of 14 adds %PID13%
    // and %PID14%.
    for (int i = int(pids.size()); i < count; ++i)
        pids.push_back({"%PID" + QByteArray::number(i + 1) + "%", 100});
    pids.resize(std::size_t(count));
    return pids;
}

QByteArray initText(int count)
{
    // The INIT text is the count, then key, quoted name and number for each item: "60;%MPH%;"Bench
    // value 1";1;…".
    QByteArray text = QByteArray::number(count) + ';';
    const auto pids = benchPids(count);
    for (int i = 0; i < count; ++i)
        text += pids[std::size_t(i)].key + ";\"Bench value " + QByteArray::number(i + 1) + "\";" +
                QByteArray::number(i + 1) + ';';
    return text;
}

// A DATA text in which every value changes from one packet to the next and changes its sign:
// every needle, trace and number moves, and every value window crosses its threshold of 0.
QByteArray dataText(int items, int sequence)
{
    QByteArray text;
    const auto pids = benchPids(items);
    // Values are written with the host's decimal separator, as the programs under test read them.
    const char separator = hosttext::localeDecimalSeparator();
    for (int i = 0; i < items; ++i) {
        // The share runs from 1/97 to 97/97 of the range and is never zero. Sequence 0, item 0
        // gives 1/97; sequence 1, item 0 gives 8/97.
        const double share = (1 + (sequence * 7 + i * 13) % 97) / 97.0;
        // The sign flips with each step of sequence + i, so one item alternates sign from packet
        // to packet, and neighbouring items have opposite signs.
        const double sign = (sequence + i) % 2 ? 1 : -1;
        // Rounded to one decimal: sequence 0 of %MPH% gives round(-1/97·160·10)/10 = -1.6, and
        // sequence 1 gives 13.2.
        const double value = std::round(sign * share * pids[std::size_t(i)].range * 10) / 10;
        text += pids[std::size_t(i)].key + ',' + hosttext::FloatToStr(value, separator) + ';';
    }
    return text;
}

// Starts a program with its output going to logPath (or inherited when empty).
pid_t spawn(const std::vector<std::string> &arguments, const std::string &logPath = {})
{
    // The pointers point into arguments, which the caller holds until posix_spawn has returned.
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Standard output opens the log in append mode, so every start of the program adds to one
    // file. Standard error is then made a copy of it.
    if (!logPath.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    // argv[0] is used as a path, not looked up in PATH, so the caller passes an absolute or
    // working-directory path.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        fail("cannot start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

// Reaping after SIGKILL leaves no zombie behind and ensures the process has ended before the next
// step.
void stop(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Returns true when any process accepts a connection on the path; the probe client goes out of
// scope at once.
bool endpointServed(const QString &path)
{
    try {
        hostlink::Client probe;
        probe.connectTo(path);
        return true;
    } catch (const hostlink::TransportError &) {
        return false;
    }
}

// Connects as soon as the endpoint answers a packet (a PARAMETER packet, which both programs
// answer 0 and ignore); returns the milliseconds since start.
double waitUntilServing(hostlink::Client &client, const QString &path, pid_t pid,
                        const QElapsedTimer &sinceLaunch, qint32 expected)
{
    // Each try that finds nothing listening waits 200 µs. The limit is counted from the caller's
    // timer, so the time spent spawning counts against the 20 s.
    while (sinceLaunch.elapsed() < 20000) {
        int status = 0;
        // A program that dies at start ends the run at once, instead of leaving it to poll until
        // the limit.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            fail("the program exited at start with status " + std::to_string(WEXITSTATUS(status)));
        try {
            client.connectTo(path);
        } catch (const hostlink::TransportError &) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const qint32 answer = client.sendPacket(hostlink::ptParameter, "0", 10000);
        // The time is read after the first answer, so start-up includes that answer's round trip.
        const double ms = double(sinceLaunch.nsecsElapsed()) / 1e6;
        // The echo server answers 1 and the programs answer 0; anything else fails the run.
        if (answer != expected)
            fail("PARAMETER answered " + std::to_string(answer) + ", expected " +
                 std::to_string(expected));
        return ms;
    }
    fail("the program did not answer within 20 s of its start");
}

// Fails the run with the packet's description when the answer differs.
void expectAnswer(const char *what, qint32 answer, qint32 expected)
{
    if (answer != expected)
        fail(std::string(what) + " answered " + std::to_string(answer) + ", expected " +
             std::to_string(expected));
}

// Sends packets back to back and keeps every round trip in microseconds.
std::vector<double> roundTrips(hostlink::Client &client, int items, int packets, qint32 expected,
                               int &sequence)
{
    // Only sendPacket is inside the timed span. The 64 texts are built beforehand, so building
    // text never counts as round-trip time.
    std::vector<double> micros;
    micros.reserve(std::size_t(packets));
    std::vector<QByteArray> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(dataText(items, sequence + i));
    for (int i = 0; i < packets; ++i) {
        // The packets cycle through the 64 texts, so consecutive packets always differ in every
        // value.
        const QByteArray &text = texts[std::size_t(i % 64)];
        QElapsedTimer clock;
        clock.start();
        const qint32 result = client.sendPacket(hostlink::ptData, text, 10000);
        micros.push_back(double(clock.nsecsElapsed()) / 1e3);
        if (result != expected)
            fail("DATA of " + std::to_string(items) + " items answered " + std::to_string(result) +
                 ", expected " + std::to_string(expected));
    }
    // Advancing the caller's sequence makes the next call build texts that continue from where
    // this one stopped.
    sequence += packets;
    return micros;
}

// Runs a shell command with the program's process id in KAVRO_BENCH_PID.
pid_t startCommand(const std::string &command, pid_t program)
{
    ::setenv("KAVRO_BENCH_PID", std::to_string(program).c_str(), 1);
    return spawn({"/bin/sh", "-c", command});
}

// Floor and program round trips of 12 and 60 items in interleaved rounds, so that both meet the
// same moments of the machine; each ratio is the median of the rounds' ratios of medians.
struct Comparison
{
    // Summaries of every round trip of every round taken together.
    Stats floor12, program12, floor60, program60;
    // Medians of the rounds' program-to-floor ratios.
    double ratio12 = 0, ratio60 = 0;
};

Comparison compareWithFloor(hostlink::Client &echo, hostlink::Client &program, int packets,
                            int rounds, int &echoSequence, int &sequence)
{
    // The lambda adds one round's trips to the running totals and returns that round's median,
    // which feeds the ratio.
    std::vector<double> floor12, program12, floor60, program60, ratios12, ratios60;
    const auto keep = [](std::vector<double> &all, const std::vector<double> &round) {
        all.insert(all.end(), round.begin(), round.end());
        return summarise(round).median;
    };
    // Integer division: 10000 packets in 3 rounds gives 3333 per round for each of the four
    // series, and the remainder is not sent.
    const int perRound = packets / rounds;
    for (int round = 0; round < rounds; ++round) {
        // Within each round, the four series run one after another: floor and program at 12 items,
        // then at 60.
        const double f12 = keep(floor12, roundTrips(echo, 12, perRound, 1, echoSequence));
        const double p12 = keep(program12, roundTrips(program, 12, perRound, 1, sequence));
        const double f60 = keep(floor60, roundTrips(echo, 60, perRound, 1, echoSequence));
        const double p60 = keep(program60, roundTrips(program, 60, perRound, 1, sequence));
        // A ratio of 2.0 means the program's median round trip in that round was twice the echo
        // server's.
        ratios12.push_back(p12 / f12);
        ratios60.push_back(p60 / f60);
    }
    return {summarise(floor12),   summarise(program12), summarise(floor60),
            summarise(program60), median(ratios12),     median(ratios60)};
}

// DATA packets of 60 items on absolute deadlines, as a host scanning at that rate sends them:
// a packet whose successor is already due when it could be sent is skipped, as kavro-host
// simulate does. Reports the program's and the X server's CPU over the time as a share of one
// core.
struct Paced
{
    // Every scheduled slot; answered plus skipped always equals it.
    int due = 0;
    int answered = 0;
    int skipped = 0;
    // Summary of the answered packets' round trips in microseconds; left default when none was
    // answered.
    Stats trip;
    // CPU time over the paced window, in percent of one core.
    double programShare = 0;
    double xShare = 0;
};

Paced pace(hostlink::Client &client, double rate, double seconds, pid_t program, pid_t xserver,
           int &sequence)
{
    using Clock = std::chrono::steady_clock;
    std::vector<QByteArray> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(dataText(60, sequence + i));
    Paced result;
    std::vector<double> micros;
    // Usage is read before the start time, so the window's CPU covers at least the whole schedule.
    const ProcessUsage before = usage(program);
    const ProcessUsage xBefore = xserver > 0 ? usage(xserver) : ProcessUsage{};
    const auto start = Clock::now();
    // Slot k is due k/rate seconds after start: at 100 Hz, slot 3 is due at 30 ms.
    const auto dueAt = [&](int k) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / rate));
    };
    // 100 Hz for 5 s gives 500 slots.
    const int count = int(std::lround(rate * seconds));
    for (int k = 0; k < count; ++k) {
        ++result.due;
        // If the next slot is already due when this one comes up, this packet is counted as
        // skipped and not sent, so a slow program is not buried under a backlog.
        if (Clock::now() >= dueAt(k + 1)) {
            ++result.skipped;
            continue;
        }
        // Returns at once when the slot is already due; otherwise the packet waits for its slot.
        std::this_thread::sleep_until(dueAt(k));
        QElapsedTimer clock;
        clock.start();
        const qint32 answer =
            client.sendPacket(hostlink::ptData, texts[std::size_t(sequence++ % 64)], 10000);
        micros.push_back(double(clock.nsecsElapsed()) / 1e3);
        if (answer != 1)
            fail("paced DATA answered " + std::to_string(answer) + ", expected 1");
        ++result.answered;
    }
    // Waiting out the last slot makes the window the scheduled length (500 slots at 100 Hz span 5
    // s), however quickly the last answer came.
    std::this_thread::sleep_until(dueAt(count));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const ProcessUsage after = usage(program);
    // For example, 0.05 s of program CPU over a 5 s window is 1% of one core.
    result.programShare = (after.cpuSeconds - before.cpuSeconds) / elapsed * 100;
    if (xserver > 0)
        result.xShare = (usage(xserver).cpuSeconds - xBefore.cpuSeconds) / elapsed * 100;
    if (!micros.empty())
        result.trip = summarise(micros);
    return result;
}

void printPaced(double rate, const Paced &paced, bool showX)
{
    // The window's rate, the program's CPU share, and the X server's share when asked for.
    std::printf("  %6.0f Hz, 60 items                CPU %5.2f%% of one core", rate,
                paced.programShare);
    if (showX)
        std::printf("  (X server %5.2f%%)", paced.xShare);
    // Also prints how many slots were answered and skipped, and the median and 99th percentile
    // round trip.
    std::printf("  answered %d of %d (%d skipped)  round trip median %.0f us p99 %.0f us\n",
                paced.answered, paced.due, paced.skipped, paced.trip.median, paced.trip.p99);
}

const char *verdict(bool met)
{
    // MISSED marks a target that was not met, so it stands out in the report.
    return met ? "ok" : "MISSED";
}

// Prints the round-trip spread, then the ratio against its target and whether the 99th percentile
// stayed under 1 ms.
void printTrip(const char *what, const Stats &stats, double ratio, double target)
{
    std::printf("    %-30s median %7.1f us  p99 %7.1f us  max %8.1f us\n", what, stats.median,
                stats.p99, stats.max);
    std::printf("    %-30s x%.2f [%s: at most x%.1f]  p99 %s 1 ms [%s]\n",
                "  against the floor (rounds)", ratio, verdict(ratio <= target), target,
                stats.p99 < 1000 ? "under" : "over", verdict(stats.p99 < 1000));
}

} // namespace

int main(int argc, char *argv[])
{
    // Echo mode is how the benchmark serves as its own floor: main spawns this executable with
    // "echo" and a socket path.
    if (argc == 3 && std::string(argv[1]) == "echo")
        return echoServer(argv[2]);
    if (argc < 2 || std::string(argv[1]) != "run")
        return usageError();
    const auto parsed = parse(argc, argv);
    if (!parsed)
        return usageError();
    const Options &options = *parsed;
    // An unknown program name is a usage error, like bad options.
    const auto program = hostlink::programFromName(QString::fromStdString(options.programName));
    if (!program)
        return usageError();
    // The grid program differs in the malformed packets it is sent, in their expected answers and
    // in the rate it must reach.
    const bool grid = *program == hostlink::Program::PidGrid;
    const QString endpoint = hostlink::endpointPath(*program);
    // The log is kept beside the program's executable, one file per program name.
    programLog = QFileInfo(QString::fromStdString(options.exe)).absolutePath().toStdString() +
                 "/bench-" + options.programName + ".log";

    try {
        // The programs serve a fixed endpoint path, so a copy already running would take the
        // packets meant for the one under test.
        if (endpointServed(endpoint))
            fail("something already serves " + endpoint.toStdString() +
                 ": run the benchmark in a private XDG_RUNTIME_DIR (bench/run.sh does)");

        // The floor: the same packets over the same kind of socket to a bare echo loop.
        const QString echoPath =
            hostlink::runtimeDirectory() + QStringLiteral("/bench-echo-%1.sock").arg(::getpid());
        // The process id in the socket name keeps runs that share a runtime directory apart.
        const pid_t echo = spawn({argv[0], "echo", echoPath.toStdString()});
        hostlink::Client echoClient;
        QElapsedTimer echoStart;
        echoStart.start();
        // The echo server answers 1 to PARAMETER. Its start-up time is not kept.
        waitUntilServing(echoClient, echoPath, echo, echoStart, 1);
        int echoSequence = 0;

        // Start-up: every start of a fresh copy until it answers its first packet.
        std::vector<double> launchMs;
        // Each start uses a fresh process that is killed after its first answer. programPid is set
        // while it lives, so a failure cleans up that copy.
        for (int i = 0; i < options.launches; ++i) {
            QElapsedTimer sinceLaunch;
            sinceLaunch.start();
            programPid = spawn({options.exe}, programLog);
            hostlink::Client client;
            launchMs.push_back(waitUntilServing(client, endpoint, programPid, sinceLaunch, 0));
            client.disconnect();
            stop(programPid);
            programPid = -1;
        }

        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        // The copy kept for the rest of the run is started in the same way, and its start-up is
        // counted too: launchMs ends up with launches + 1 entries.
        programPid = spawn({options.exe}, programLog);
        hostlink::Client client;
        launchMs.push_back(waitUntilServing(client, endpoint, programPid, sinceLaunch, 0));
        const Stats launch = summarise(launchMs);
        // Resident memory at start is read right after the first answer, before any INIT.
        const ProcessUsage atStart = usage(programPid);

        // Answers that tell a program that works from one that only answers.
        if (grid)
            expectAnswer("DATA before any INIT", client.sendPacket(hostlink::ptData, "%RPM%,1;"),
                         0);
        // These 60 keys are the ones every DATA text below uses.
        const int pidCount = 60;
        expectAnswer("INIT of 60 PIDs",
                     client.sendPacket(hostlink::ptInit, initText(pidCount), 10000), 1);
        // The command runs to its end with KAVRO_BENCH_PID set to the program's id, before any
        // DATA after INIT.
        if (!options.afterInit.empty()) {
            const int status = waitCommand(startCommand(options.afterInit, programPid));
            if (status != 0)
                fail("the after-init command exited with " + std::to_string(status) + ": " +
                     options.afterInit);
        }
        // Each program is given a packet it must refuse and is checked for its own answer to it: 0
        // from the grid, -1 from the other.
        if (grid) {
            expectAnswer("DATA whose item has no comma",
                         client.sendPacket(hostlink::ptData, "%RPM%;", 10000), 0);
        } else {
            expectAnswer("DATA whose last value is no number",
                         client.sendPacket(hostlink::ptData, "%MPH%,12;%RPM%,fast;", 10000), -1);
        }
        // Memory growth is measured from here, after INIT.
        const ProcessUsage afterInit = usage(programPid);

        // Both programs answer 1 to a DATA packet whose items were all read. On a virtual
        // machine a wake-up across CPUs costs tens of microseconds and comes and goes, for the
        // floor as for the program: pinned to one CPU, the three take turns on it and the ratio
        // shows what the program adds; unpinned, as the programs run, is reported beside it.
        int sequence = 0;
        // With no CPU given, the last online CPU is used: with 4 CPUs, CPU 3.
        const int cpu = options.cpu >= 0 ? options.cpu : int(::sysconf(_SC_NPROCESSORS_ONLN)) - 1;
        const pid_t self = ::getpid();
        // The benchmark itself, the echo server and the program all share one CPU for the pinned
        // comparison, and are released to every CPU after it.
        for (const pid_t pid : {self, echo, programPid})
            setAffinity(pid, onlyCpu(cpu));
        const Comparison pinned = compareWithFloor(echoClient, client, options.packets,
                                                   options.rounds, echoSequence, sequence);
        for (const pid_t pid : {self, echo, programPid})
            setAffinity(pid, everyCpu());
        // Sequences carry on from the pinned comparison, so the unpinned packets continue the
        // changing values.
        const Comparison unpinned = compareWithFloor(echoClient, client, options.packets,
                                                     options.rounds, echoSequence, sequence);
        // The floor is no longer needed: the later phases measure only the program.
        echoClient.disconnect();
        stop(echo);
        QFile::remove(echoPath);

        const ProcessUsage beforeRate = usage(programPid);
        const ProcessUsage xBeforeRate =
            options.xserver > 0 ? usage(options.xserver) : ProcessUsage{};
        QElapsedTimer rateClock;
        rateClock.start();
        // The sustained rate is plain back-to-back sending of options.packets DATA packets with 60
        // items, with CPU read around it.
        roundTrips(client, 60, options.packets, 1, sequence);
        const double rateSeconds = double(rateClock.nsecsElapsed()) / 1e9;
        const ProcessUsage afterRate = usage(programPid);
        const ProcessUsage xAfterRate =
            options.xserver > 0 ? usage(options.xserver) : ProcessUsage{};

        // While the profiling command runs, load continues in batches of 1000 packets. The loop
        // ends once waitpid no longer reports it as running.
        if (!options.profile.empty()) {
            const pid_t profiler = startCommand(options.profile, programPid);
            int status = 0;
            while (::waitpid(profiler, &status, WNOHANG) == 0)
                roundTrips(client, 60, 1000, 1, sequence);
        }

        std::vector<std::pair<double, Paced>> paced;
        // Each rate in the options gets its own paced window, in the given order, all on the one
        // connection.
        for (const double rate : options.rates)
            paced.emplace_back(rate, pace(client, rate, options.paceSeconds, programPid,
                                          options.xserver, sequence));
        Paced burst;
        // The burst is a paced window at its own rate and length; without a burst rate it stays
        // default and is not printed.
        if (options.burstRate > 0)
            burst = pace(client, options.burstRate, options.burstSeconds, programPid,
                         options.xserver, sequence);
        // Idle after data: what the program does when nothing comes.
        ProcessUsage idleBefore{}, idleAfter{};
        // Context switches over the idle time are reported as wake-ups per second.
        long switchesBefore = 0, switchesAfter = 0;
        if (options.idleSeconds > 0) {
            // The first second after the last data is left out of the idle measurement.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            idleBefore = usage(programPid);
            switchesBefore = contextSwitches(programPid);
            std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
            idleAfter = usage(programPid);
            switchesAfter = contextSwitches(programPid);
        }

        // Memory over the rest of the packets, read halfway and at the end.
        const auto sendUntil = [&](int count) {
            if (count > sequence)
                roundTrips(client, 60, count - sequence, 1, sequence);
        };
        sendUntil(options.total / 2);
        const ProcessUsage atHalf = usage(programPid);
        // The counts printed are the ones actually reached, which can exceed total/2 and total
        // when earlier phases sent more.
        const int halfCount = sequence;
        sendUntil(options.total);
        const ProcessUsage atEnd = usage(programPid);
        const int totalCount = sequence;

        // For example, 10000 packets in 2 s is 5000 packets/s, which meets the non-grid target
        // exactly.
        const double rate = options.packets / rateSeconds;
        // For example, 0.2 s of program CPU over 10000 packets is 20 µs per packet.
        const double cpuPerPacket =
            (afterRate.cpuSeconds - beforeRate.cpuSeconds) * 1e6 / options.packets;
        // Growth runs from after INIT to the end; its limit of 5 MB is checked as 5·1024 KiB.
        const long growth = atEnd.rssKiB - afterInit.rssKiB;
        const double requiredRate = grid ? 2000 : 5000;

        std::printf("%s (%s)\n", options.programName.c_str(), options.exe.c_str());
        // The launch verdict uses the median over all starts, including the copy kept for the run.
        std::printf("  launch to first answer          median %6.1f ms  max %6.1f ms over %zu "
                    "starts [%s: under 300 ms]\n",
                    launch.median, launch.max, launchMs.size(), verdict(launch.median < 300));
        const auto printComparison = [](const std::string &how, const Comparison &c) {
            std::printf("  %s, floor and program in interleaved rounds\n", how.c_str());
            std::printf("    floor (bare echo)             12 items median %.1f us p99 %.1f us; "
                        "60 items median %.1f us p99 %.1f us\n",
                        c.floor12.median, c.floor12.p99, c.floor60.median, c.floor60.p99);
            // The program may take at most 3 times the floor's median at 12 items and 3.5 times at
            // 60.
            printTrip("DATA 12 items round trip", c.program12, c.ratio12, 3.0);
            printTrip("DATA 60 items round trip", c.program60, c.ratio60, 3.5);
        };
        printComparison("client, floor and program pinned to CPU " + std::to_string(cpu), pinned);
        printComparison("unpinned, as the programs run", unpinned);
        std::printf("  sustained DATA 60 items         %7.0f packets/s [%s: at least %.0f/s]\n",
                    rate, verdict(rate >= requiredRate), requiredRate);
        // The X server's CPU per packet is printed only when its process id was given.
        std::printf("  program CPU per packet          %7.1f us", cpuPerPacket);
        if (options.xserver > 0)
            std::printf("  (X server: %.1f us)",
                        (xAfterRate.cpuSeconds - xBeforeRate.cpuSeconds) * 1e6 / options.packets);
        std::printf("\n");
        for (const auto &[pacedRate, result] : paced)
            printPaced(pacedRate, result, options.xserver > 0);
        if (options.burstRate > 0) {
            printPaced(options.burstRate, burst, options.xserver > 0);
            // The burst is kept only if no slot was skipped and the 99th percentile round trip
            // stayed under 5 ms.
            const bool kept = burst.skipped == 0 && burst.trip.p99 < 5000;
            std::printf("  %-34s [%s: every packet answered, p99 under 5 ms]\n", "", verdict(kept));
        }
        // Both the wake-up rate and the CPU share are divided by the idle seconds after the first
        // one.
        if (options.idleSeconds > 0)
            std::printf("  idle for %.0f s                   %.1f wake-ups/s, CPU %.3f%% of one "
                        "core\n",
                        options.idleSeconds,
                        double(switchesAfter - switchesBefore) / options.idleSeconds,
                        (idleAfter.cpuSeconds - idleBefore.cpuSeconds) / options.idleSeconds * 100);
        std::printf("  resident memory                 start %ld KiB, after INIT %ld KiB, "
                    "after %d DATA %ld KiB, after %d DATA %ld KiB\n",
                    atStart.rssKiB, afterInit.rssKiB, halfCount, atHalf.rssKiB, totalCount,
                    atEnd.rssKiB);
        std::printf("  memory growth over %d DATA  %+6ld KiB (second half %+ld KiB) [%s: at most "
                    "5 MB]\n",
                    totalCount, growth, atEnd.rssKiB - atHalf.rssKiB, verdict(growth <= 5 * 1024));
        // The report is flushed before the last check, so it is on stdout even if fail() exits.
        std::fflush(stdout);

        // A final PARAMETER checks that the program still answers normally after all the load.
        expectAnswer("PARAMETER after the run",
                     client.sendPacket(hostlink::ptParameter, "0", 10000), 0);
    } catch (const hostlink::TransportError &error) {
        // Any transport error during the run, including one on the echo connection, ends the run
        // through fail(), which also cleans up the program.
        fail(std::string("the program did not answer: ") + error.what());
    }

    // The program is killed only after a complete run; the MISSED verdicts do not change the exit
    // status.
    stop(programPid);
    return 0;
}
