#pragma once

namespace pidgrid {

// Counts the watchdog's ticks since the last complete DATA packet. A tick that comes while a
// packet is being handled, its message box holding the host's reply, does not count: the host
// is not silent then, it waits for us.
class Watchdog
{
public:
    static constexpr int Limit = 16;

    // Held while a packet is handled; packets nest when another client's packet arrives while
    // a message box of the first is open.
    class Hold
    {
    public:
        explicit Hold(Watchdog &watchdog) : watchdog_(watchdog) { ++watchdog_.holds_; }
        ~Hold() { --watchdog_.holds_; }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        Watchdog &watchdog_;
    };

    int ticks() const { return ticks_; }
    void reset() { ticks_ = 0; }
    // Counts one tick; true once more than Limit ticks have passed.
    bool tick()
    {
        if (holds_ > 0)
            return false;
        ++ticks_;
        return ticks_ > Limit;
    }

private:
    int ticks_ = 0;
    int holds_ = 0;
};

} // namespace pidgrid
