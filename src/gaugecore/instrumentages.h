#pragma once

#include "freshness.h"
#include "hoststatus.h"

#include <QByteArrayView>

#include <functional>
#include <vector>

namespace gaugecore {

// How old the value each instrument and number label of the dashboard shows is. A key's value
// renews every part its rows name; an INIT starts over with none given. Until a host sends its
// status every part counts as fresh, so that the dashboard looks as it always did.
class InstrumentAges
{
public:
    using Age = displaycore::Freshness::Age;
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    // Without a clock, the process's steady clock.
    explicit InstrumentAges(Clock clock = {});
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Every instrument and label the dispatch table names, each once, in table order.
    const std::vector<QByteArrayView> &parts() const { return parts_; }
    Age age(std::size_t part) const { return ages_.age(int(part), clock_()); }
    bool active() const { return ages_.active(); }
    qint64 staleAfterMs() const { return ages_.staleAfterMs(); }

    void fed(QByteArrayView key);
    void restart();
    void hostStatus(const hostlink::HostStatus &status);
    // The user's stale time in seconds, which wins over the host's.
    void setStaleAfter(std::optional<int> seconds);

private:
    Clock clock_;
    std::vector<QByteArrayView> parts_;
    // For each row of the dispatch table, the parts it names.
    std::vector<std::vector<int>> rowParts_;
    displaycore::Freshness ages_;
};

} // namespace gaugecore
