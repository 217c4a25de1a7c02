/*
 * Tracks how recently each instrument and label of the dispatch table was fed, through
 * displaycore::Freshness. The constructor assigns each distinct name one part index and records
 * which parts each table row names. fed stamps every part of the rows whose key matches, using one
 * clock reading. restart, hostStatus and setStaleAfter hand the part count or stale times, in
 * milliseconds, on to Freshness.
 */
#include "instrumentages.h"

#include "gaugetarget.h"

#include <QElapsedTimer>

#include <algorithm>

namespace gaugecore {

namespace {

qint64 steadyMs()
{
    // The timer starts on the first call, so readings are milliseconds since then. A
    // function-local static is initialised only once, even across threads.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

InstrumentAges::InstrumentAges(Clock clock) : clock_(clock ? std::move(clock) : steadyMs)
{
    // Returns an existing part's index instead of adding the name again. Two rows that name the
    // same instrument and label therefore share both parts.
    const auto partIndex = [this](QByteArrayView name) {
        const auto found = std::find(parts_.begin(), parts_.end(), name);
        if (found != parts_.end())
            return int(found - parts_.begin());
        parts_.push_back(name);
        return int(parts_.size() - 1);
    };
    for (const GaugeTarget &target : gaugeTargets()) {
        std::vector<int> named;
        for (const QByteArrayView name : {target.instrument, target.readout}) {
            if (!name.isEmpty())
                named.push_back(partIndex(name));
        }
        // rowParts_ is indexed like gaugeTargets(), which fed relies on when it walks the table by
        // row number.
        rowParts_.push_back(std::move(named));
    }
    ages_.restart(int(parts_.size()));
}

void InstrumentAges::fed(QByteArrayView key)
{
    const qint64 now = clock_();
    const auto targets = gaugeTargets();
    for (std::size_t row = 0; row < targets.size(); ++row) {
        if (targets[row].key != key)
            continue;
        for (int part : rowParts_[row])
            ages_.renew(part, now);
    }
}

void InstrumentAges::restart()
{
    ages_.restart(int(parts_.size()));
}

void InstrumentAges::hostStatus(const hostlink::HostStatus &status)
{
    // Seconds are widened to qint64 before the multiplication, so large values do not overflow
    // int: 30 s becomes 30000 ms.
    ages_.hostStatus(status.state == hostlink::HostStatus::State::Stopped,
                     qint64(status.staleAfterSeconds) * 1000);
}

void InstrumentAges::setStaleAfter(std::optional<int> seconds)
{
    ages_.setStaleAfterOverride(seconds ? std::optional<qint64>(qint64(*seconds) * 1000)
                                        : std::nullopt);
}

} // namespace gaugecore
