#pragma once

#include <QByteArray>

#include <deque>
#include <functional>

namespace pidgrid {

// The debug log of the packets. It keeps the newest Capacity lines, and of those only as many
// as fit in MaxBytes: at tens of packets a second an unbounded log would grow for as long as the
// program runs, and lines alone do not bound it, as a packet may be long. MaxBytes holds the
// Capacity lines of a drive with all 60 grid cells taken (DATA packets of about 1 KB, each
// followed by "--"), so only packets far longer than a drive's leave fewer lines. Appending
// shares the line's bytes.
class DebugLog
{
public:
    static constexpr qsizetype Capacity = 10000;
    static constexpr qsizetype MaxBytes = 6 * 1024 * 1024;

    void append(const QByteArray &line);

    // Lines kept, oldest first.
    qsizetype size() const { return qsizetype(lines_.size()); }
    const QByteArray &line(qsizetype index) const;
    // The bytes of the lines kept.
    qsizetype bytes() const { return bytes_; }
    // Every line ever appended, dropped ones included; lets a viewer tell what it has not shown.
    quint64 totalAppended() const { return total_; }

    // Called after every append; keep it cheap.
    void setAppendedCallback(std::function<void()> callback) { appended_ = std::move(callback); }

private:
    std::deque<QByteArray> lines_;
    qsizetype bytes_ = 0;
    quint64 total_ = 0;
    std::function<void()> appended_;
};

} // namespace pidgrid
