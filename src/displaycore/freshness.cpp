/*
 * Records for each value when it was last renewed and whether a host stop covers it. age() reports
 * Fresh until hostStatus() first arrives, then Missing before Old before Fresh.
 */
#include "freshness.h"

namespace displaycore {

void Freshness::restart(int count)
{
    renewedAt_.assign(std::size_t(qMax(0, count)), Never);
    stopped_.assign(renewedAt_.size(), false);
}

void Freshness::renew(int index, qint64 now)
{
    if (index < 0 || index >= count())
        return;
    renewedAt_[std::size_t(index)] = now;
    stopped_[std::size_t(index)] = false;
}

void Freshness::hostStatus(bool stopped, qint64 staleAfterMs)
{
    active_ = true;
    hostStaleAfter_ = qMax<qint64>(0, staleAfterMs);
    if (stopped)
        stopped_.assign(stopped_.size(), true);
}

Freshness::Age Freshness::age(int index, qint64 now) const
{
    if (!active_ || index < 0 || index >= count())
        return Age::Fresh;
    const qint64 renewed = renewedAt_[std::size_t(index)];
    if (renewed == Never)
        return Age::Missing;
    if (stopped_[std::size_t(index)])
        return Age::Old;
    const qint64 staleAfter = staleAfterMs();
    // Example: with a stale time of 5000 and a renewal at 1000, the value is old at 6000. A stale
    // time of 0 never ages it.
    return staleAfter > 0 && now - renewed >= staleAfter ? Age::Old : Age::Fresh;
}

} // namespace displaycore
