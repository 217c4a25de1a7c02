#include "debuglog.h"

namespace pidgrid {

void DebugLog::append(const QByteArray &line)
{
    if (lines_.size() < Capacity) {
        lines_.append(line);
    } else {
        lines_[oldest_] = line;
        oldest_ = (oldest_ + 1) % Capacity;
    }
    ++total_;
    if (appended_)
        appended_();
}

const QByteArray &DebugLog::line(qsizetype index) const
{
    return lines_.at((oldest_ + index) % lines_.size());
}

} // namespace pidgrid
