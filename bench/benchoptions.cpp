/*
 * Parses the arguments of the run subcommand into an Options record and checks them against the
 * bounds the usage text gives, while usageError prints that text. parse reads options strictly as
 * name and value pairs and fills only the fields it meets, so the others keep their defaults from
 * the header. An unknown name, a name with no value, or any value out of range yields nullopt
 * rather than a partly checked record.
 */
#include "benchoptions.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

int usageError()
{
    std::fprintf(
        stderr,
        "usage: kavro-bench echo SOCKET\n"
        "       kavro-bench run --program pidgrid|visual --exe PATH [--packets N] [--total N]\n"
        "                       [--launches N] [--after-init COMMAND] [--profile COMMAND]\n"
        "                       [--xserver-pid PID] [--cpu N] [--rounds N] [--rates HZ,...]\n"
        "                       [--pace-seconds S] [--burst-rate HZ] [--burst-seconds S]\n"
        "                       [--idle-seconds S]\n"
        "  --packets N     round trips per packet size (default 20000, at least 1000)\n"
        "  --total N       DATA packets after INIT before the last memory reading (default "
        "100000)\n"
        "  --launches N    extra starts timed before the measured run (default 5)\n"
        "  --after-init    shell command run after INIT, with KAVRO_BENCH_PID set; must exit 0\n"
        "  --profile       shell command run with KAVRO_BENCH_PID set while 60-item DATA packets\n"
        "                  go back to back, until it exits (e.g. perf record -p ...)\n"
        "  --xserver-pid   also report the X server's CPU time per packet\n"
        "  --cpu N         the CPU that client, floor and program share for the pinned round\n"
        "                  trips (default: the last one)\n"
        "  --rounds N      interleaved rounds of floor and program round trips (default 20)\n"
        "  --rates         DATA packets per second to pace at, each for --pace-seconds (10)\n"
        "  --burst-rate    a fast stream after the paced ones, for --burst-seconds (20)\n"
        "  --idle-seconds  how long to watch the program idle for wake-ups\n");
    return 2;
}

std::optional<Options> parse(int argc, char *argv[])
{
    Options options;
    // Starts at 2 to skip the program name and the subcommand word. Every option takes a value, so
    // the index always advances by two and there are no bare flags.
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        // A name left without a value fails, e.g. "kavro-bench run --exe" gives argc 3, and i + 1
        // = 3 is not below 3.
        if (i + 1 >= argc)
            return std::nullopt;
        const char *value = argv[i + 1];
        if (option == "--program")
            options.programName = value;
        else if (option == "--exe")
            options.exe = value;
        else if (option == "--packets")
            options.packets = std::atoi(value);
        else if (option == "--total")
            options.total = std::atoi(value);
        else if (option == "--launches")
            options.launches = std::atoi(value);
        else if (option == "--after-init")
            options.afterInit = value;
        else if (option == "--profile")
            options.profile = value;
        else if (option == "--xserver-pid")
            options.xserver = std::atoi(value);
        else if (option == "--cpu")
            options.cpu = std::atoi(value);
        else if (option == "--rounds")
            options.rounds = std::atoi(value);
        else if (option == "--rates") {
            // Each comma-separated piece is appended, so a repeated --rates adds to the list
            // instead of replacing it. A piece that is not a number becomes 0.0, which the rate
            // check rejects.
            for (const QByteArray &rate : QByteArray(value).split(','))
                options.rates.push_back(rate.toDouble());
        } else if (option == "--pace-seconds")
            options.paceSeconds = std::atof(value);
        else if (option == "--burst-rate")
            options.burstRate = std::atof(value);
        else if (option == "--burst-seconds")
            options.burstSeconds = std::atof(value);
        else if (option == "--idle-seconds")
            options.idleSeconds = std::atof(value);
        else
            return std::nullopt;
    }
    // all_of is true on an empty list, so leaving out --rates passes. Each rate given must lie in
    // (0, 5000].
    const bool ratesValid = std::all_of(options.rates.begin(), options.rates.end(),
                                        [](double rate) { return rate > 0 && rate <= 5000; });
    // total must cover at least two full runs of packets, e.g. packets 20000 needs total >= 40000.
    // packets / rounds uses integer division and keeps at least 50 round trips per round, e.g.
    // 1000 packets allow 20 rounds, but 21 fails (47). programName, cpu and xserver are not
    // checked here.
    if (options.exe.empty() || options.packets < 1000 || options.launches < 0 ||
        options.total < 2 * options.packets || options.rounds < 1 ||
        options.packets / options.rounds < 50 || !ratesValid || options.paceSeconds <= 0 ||
        options.burstRate < 0 || options.burstSeconds <= 0 || options.idleSeconds < 0)
        return std::nullopt;
    return options;
}

} // namespace bench
