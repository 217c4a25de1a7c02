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
// packet in flight is always answered before a stream ends.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool requested() const;
    // The signal mask to wait with: it lets both signals in.
    const sigset_t &waitMask() const { return waitMask_; }

private:
    sigset_t previousMask_;
    sigset_t waitMask_;
    struct sigaction previousInt_;
    struct sigaction previousTerm_;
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
