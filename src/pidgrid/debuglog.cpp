#include "debuglog.h"

namespace pidgrid {

// A line longer than MaxBytes on its own is still kept, as the newest, until the next one.
void DebugLog::append(const QByteArray &line)
{
    while (!lines_.empty() &&
           (qsizetype(lines_.size()) >= Capacity || bytes_ + line.size() > MaxBytes)) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
    lines_.push_back(line);
    bytes_ += line.size();
    ++total_;
    if (appended_)
        appended_();
}

const QByteArray &DebugLog::line(qsizetype index) const
{
    return lines_.at(std::size_t(index));
}

} // namespace pidgrid
