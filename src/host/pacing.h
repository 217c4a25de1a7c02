#pragma once

#include "obdclock.h"

#include <signal.h>

namespace hostcli {

using Instant = obd::Instant;

// The time base the streams are paced by; tests substitute one they move by hand.
class Clock : public obd::Clock
{
public:
    // Returns once the file descriptor has something to read (or has ended), or false early when
    // the stream is to stop.
    virtual bool waitForInput(int fd) = 0;
};

// Turns Ctrl-C (SIGINT) and SIGTERM into a request to stop between two packets. While an
// instance lives both signals stay blocked except inside SystemClock::waitUntil, so that a
// packet in flight is always answered before a stream ends. Instances nest (a command, then the
// stream it runs): the first one installs the handler and the last one to go restores what was
// there, so a stop that came meanwhile is never forgotten by an inner one.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool requested() const;
    // The signal mask to wait with: it lets both signals in.
    const sigset_t &waitMask() const;
};

// CLOCK_MONOTONIC; waits end early when a stop signal arrives.
class SystemClock : public Clock
{
public:
    explicit SystemClock(const StopSignals &stop) : stop_(stop) {}
    Instant now() override;
    bool waitUntil(Instant deadline) override;
    bool waitForInput(int fd) override;

private:
    const StopSignals &stop_;
};

} // namespace hostcli
