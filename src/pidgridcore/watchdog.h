#pragma once

namespace pidgrid {

// Counts the watchdog's ticks since the last complete DATA packet or status of the host. A tick
// that comes while a packet is being handled, its message box holding the host's reply, does not
// count: the host is not silent then, it waits for us. Once the program is bound to end after
// its box, the holds no longer count: nobody may be there to dismiss the box, and the host waits
// for nothing. A program started before any host (from a menu) may wait for the first one:
// ticks count from its first request on.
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
    void endingAnyway() { endingAnyway_ = true; }
    void waitForHost() { waiting_ = true; }
    void hostSeen() { waiting_ = false; }
    bool waiting() const { return waiting_; }
    // Counts one tick; true once more than Limit ticks have passed.
    bool tick()
    {
        if ((holds_ > 0 && !endingAnyway_) || waiting_)
            return false;
        ++ticks_;
        return ticks_ > Limit;
    }

private:
    int ticks_ = 0;
    int holds_ = 0;
    bool endingAnyway_ = false;
    bool waiting_ = false;
};

} // namespace pidgrid
