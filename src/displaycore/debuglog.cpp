/*
 * Stores the lines end to end in one buffer with a vector of absolute end positions. append()
 * makes room through dropFor(), copies the bytes, and appended() records the end, counts the line
 * and signals at most once until markSeen(). DebugLogCursor turns totalAppended() and size() into
 * what a view must remove and add.
 */
#include "debuglog.h"

#include <algorithm>
#include <cstring>

namespace displaycore {

DebugLog::DebugLog(const Policy &policy, QObject *parent) : QObject(parent), policy_(policy) {}

void DebugLog::append(QByteArrayView line)
{
    dropFor(line.size());
    buffer_.append(line);
    appended();
}

void DebugLog::append(std::initializer_list<QByteArrayView> parts)
{
    qsizetype length = 0;
    for (QByteArrayView part : parts)
        length += part.size();
    dropFor(length);
    for (QByteArrayView part : parts)
        buffer_.append(part);
    appended();
}

void DebugLog::dropFor(qsizetype length)
{
    if (policy_.overflow != Policy::Overflow::DropOldest)
        return;
    // Keeps one slot free for the line to come: with maxLines 3 and three lines kept, the oldest
    // goes. Each drop moves begin_ to the end of the dropped line, and the loop stops at an empty
    // log.
    while (size() > 0 && (size() >= policy_.maxLines || bytes() + length > policy_.maxBytes))
        begin_ = ends_[std::size_t(first_++)];
    const qsizetype dead = begin_ - base_;
    if (dead > buffer_.size() / 2) {
        // resize() keeps the capacity, where remove() from the front would only move the start.
        std::memmove(buffer_.data(), buffer_.constData() + dead,
                     std::size_t(buffer_.size() - dead));
        buffer_.resize(buffer_.size() - dead);
        base_ = begin_;
    }
    // The dead prefix of ends_ is erased only once it is longer than the run of lines kept.
    if (first_ > size()) {
        ends_.erase(ends_.begin(), ends_.begin() + first_);
        first_ = 0;
    }
}

void DebugLog::appended()
{
    ends_.push_back(base_ + buffer_.size());
    ++total_;
    tell();
}

void DebugLog::clear()
{
    // Advancing base_ rather than resetting it keeps positions growing. With begin_ equal to base_
    // and an empty buffer, bytes() is 0.
    base_ += buffer_.size();
    begin_ = base_;
    buffer_.resize(0);
    ends_.clear();
    first_ = 0;
    tell();
}

QByteArrayView DebugLog::line(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < size());
    const std::size_t at = std::size_t(first_ + index);
    const qsizetype start = index == 0 ? begin_ : ends_[at - 1];
    return QByteArrayView(buffer_.constData() + (start - base_), ends_[at] - start);
}

QByteArrayList DebugLog::lines() const
{
    QByteArrayList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(line(i).toByteArray());
    return out;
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
