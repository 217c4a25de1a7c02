#include "debuglog.h"

#include <algorithm>

namespace displaycore {

DebugLog::DebugLog(const Policy &policy, QObject *parent) : QObject(parent), policy_(policy) {}

void DebugLog::append(const QByteArray &line)
{
    push(line);
}

void DebugLog::append(std::initializer_list<QByteArrayView> parts)
{
    qsizetype length = 0;
    for (QByteArrayView part : parts)
        length += part.size();
    QByteArray line;
    line.reserve(length);
    for (QByteArrayView part : parts)
        line.append(part);
    push(std::move(line));
}

void DebugLog::push(QByteArray line)
{
    if (policy_.overflow == Policy::Overflow::DropOldest) {
        while (!lines_.empty() &&
               (size() >= policy_.maxLines || bytes_ + line.size() > policy_.maxBytes)) {
            bytes_ -= lines_.front().size();
            lines_.pop_front();
        }
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    ++total_;
    tell();
}

void DebugLog::clear()
{
    lines_.clear();
    bytes_ = 0;
    tell();
}

const QByteArray &DebugLog::line(qsizetype index) const
{
    return lines_.at(std::size_t(index));
}

QByteArrayList DebugLog::lines() const
{
    return QByteArrayList(lines_.begin(), lines_.end());
}

void DebugLog::tell()
{
    if (changePending_)
        return;
    changePending_ = true;
    emit changed();
}

DebugLogCursor::Step DebugLogCursor::catchUp(const DebugLog &log)
{
    const quint64 total = log.totalAppended();
    // Line numbers: the log keeps lines oldest to total - 1, the view shows viewFirst to seen_ - 1.
    const quint64 oldest = total - quint64(log.size());
    const quint64 viewFirst = seen_ - quint64(shown_);
    const qsizetype dropped =
        oldest > viewFirst ? qsizetype(std::min<quint64>(oldest - viewFirst, quint64(shown_))) : 0;
    const quint64 firstNew = std::max(seen_, oldest);
    const Step step{dropped, shown_, qsizetype(firstNew - oldest)};
    shown_ += qsizetype(total - firstNew) - dropped;
    seen_ = total;
    return step;
}

} // namespace displaycore
