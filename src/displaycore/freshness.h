#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace displaycore {

// How old each shown value is, as far as the user should be told. Values are numbered from 0;
// times are milliseconds of any steady clock. Until a host has sent its status the programs look
// as they always did: every value counts as fresh. From then on a value that never came since
// the last restart is missing, and one counts as old once the host said its data stopped or,
// when asked for, once it has not been renewed for the stale time.
class Freshness
{
public:
    enum class Age { Fresh, Old, Missing };

    // Nothing given yet for count values (at start and at every INIT).
    void restart(int count);
    void renew(int index, qint64 now);

    // The host's status: from now on ages are told. A host that stopped makes every value given
    // so far old until it is renewed. staleAfterMs 0: values age only when the host stops.
    void hostStatus(bool stopped, qint64 staleAfterMs);
    // The user's stale time, which wins over the host's; none leaves the host's.
    void setStaleAfterOverride(std::optional<qint64> ms) { override_ = ms; }
    bool active() const { return active_; }
    qint64 staleAfterMs() const { return override_.value_or(hostStaleAfter_); }

    Age age(int index, qint64 now) const;
    int count() const { return int(renewedAt_.size()); }

private:
    static constexpr qint64 Never = -1;

    std::vector<qint64> renewedAt_;
    // Given before the host last said its data stopped, and not renewed since.
    std::vector<bool> stopped_;
    bool active_ = false;
    qint64 hostStaleAfter_ = 0;
    std::optional<qint64> override_;
};

} // namespace displaycore
