#pragma once

// What the benchmark asks of the system: processes' CPU time, memory and task switches, CPU
// affinity, and the bare echo server that is the transport's floor.

#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct Stats
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Stats summarise(std::vector<double> samples);
double median(std::vector<double> values);

struct ProcessUsage
{
    double cpuSeconds = 0;
    long rssKiB = 0;
};

ProcessUsage usage(pid_t pid);

// A Unix socket listening at path, a socket left there before removed; -1 when it cannot.
int listenAt(const std::string &path);
// Reads one frame of the local transport from a blocking socket into header (FrameHeaderSize
// bytes) and payload; false at the end of the stream, on an error, or for a payload over the
// transport's bound.
bool readFrame(int fd, unsigned char *header, std::vector<char> &payload);
// The floor: a plain socket loop that reads each frame and writes the reply 1, with none of our
// server's machinery (no event loop, no decoder, no handler), so that the ratio to it is what
// a program adds to the transport itself. Returns only when it cannot listen.
int echoServer(const std::string &path);

// The exit status of a child, 128 + the signal when a signal ended it.
int waitCommand(pid_t pid);

// Every thread of a process on the given CPUs: the program's X event thread as well as its main
// thread.
void setAffinity(pid_t pid, const cpu_set_t &cpus);
cpu_set_t onlyCpu(int cpu);
cpu_set_t everyCpu();

// Wake-ups of every thread of a process: its context switches, voluntary or not.
long contextSwitches(pid_t pid);

} // namespace bench
