#pragma once

// The command line of kavro-bench run.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Options
{
    std::string programName;
    std::string exe;
    std::string afterInit;
    std::string profile;
    int packets = 20000;
    int total = 100000;
    int launches = 5;
    pid_t xserver = -1;
    int cpu = -1;
    int rounds = 20;
    std::vector<double> rates;
    double paceSeconds = 10;
    double burstRate = 0;
    double burstSeconds = 20;
    double idleSeconds = 0;
};

// Prints the usage on standard error; returns the exit status for a usage error.
int usageError();
std::optional<Options> parse(int argc, char *argv[]);

} // namespace bench
