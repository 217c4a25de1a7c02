#pragma once

#include <chrono>

namespace obd {

using Instant = std::chrono::nanoseconds;

// The time base the adapter is paced by; tests substitute one they move by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    virtual Instant now() = 0;
    // Returns once now() has reached the deadline (at once when it has passed), or false early
    // when the work is to stop.
    virtual bool waitUntil(Instant deadline) = 0;
};

} // namespace obd
