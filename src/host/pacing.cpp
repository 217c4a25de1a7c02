#include "pacing.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <poll.h>

namespace hostcli {

namespace {

volatile sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

// What the outermost StopSignals replaced, for the last one to put back.
struct Installed
{
    int owners = 0;
    sigset_t previousMask;
    sigset_t waitMask;
    struct sigaction previousInt;
    struct sigaction previousTerm;
};

Installed installed;

} // namespace

StopSignals::StopSignals()
{
    if (installed.owners++ > 0)
        return;
    // A stop belongs to the run that heard it: a new run starts with none.
    stopRequested = 0;
    struct sigaction action
    {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &installed.previousInt);
    sigaction(SIGTERM, &action, &installed.previousTerm);

    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &installed.previousMask);
    installed.waitMask = installed.previousMask;
    sigdelset(&installed.waitMask, SIGINT);
    sigdelset(&installed.waitMask, SIGTERM);
}

StopSignals::~StopSignals()
{
    if (--installed.owners > 0)
        return;
    pthread_sigmask(SIG_SETMASK, &installed.previousMask, nullptr);
    sigaction(SIGINT, &installed.previousInt, nullptr);
    sigaction(SIGTERM, &installed.previousTerm, nullptr);
}

const sigset_t &StopSignals::waitMask() const
{
    return installed.waitMask;
}

bool StopSignals::requested() const
{
    if (stopRequested != 0)
        return true;
    // A wait that ends because its input is ready restores the mask before a signal that came
    // meanwhile is delivered: it is still pending, and the handler takes it at the next wait or
    // when the mask is restored for good.
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

Instant SystemClock::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool SystemClock::waitUntil(Instant deadline)
{
    for (;;) {
        // A stop already taken by an earlier wait ends this one before it begins.
        if (stop_.requested())
            return false;
        const Instant left = std::max(deadline - now(), Instant::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{seconds.count(), long((left - seconds).count())};
        // ppoll lets the stop signals in for exactly the time of the wait. A stream behind its
        // schedule has no time left to wait, but it still takes a signal that is pending.
        ppoll(nullptr, 0, &timeout, &stop_.waitMask());
        if (stop_.requested())
            return false;
        if (left == Instant::zero())
            return true;
    }
}

bool SystemClock::waitForInput(int fd)
{
    for (;;) {
        if (stop_.requested())
            return false;
        pollfd input{fd, POLLIN, 0};
        // Ends with the stop signal too: the waiting mask lets it in. Input that is always
        // ready (yes, /dev/zero) ends every wait at once, so the signal is looked for as well.
        if (ppoll(&input, 1, nullptr, &stop_.waitMask()) > 0)
            return !stop_.requested();
        if (errno != EINTR)
            return !stop_.requested();
    }
}

} // namespace hostcli
