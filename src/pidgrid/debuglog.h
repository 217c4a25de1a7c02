#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace pidgrid {

// The debug log of the packets. It keeps the newest Capacity lines: at tens of packets a
// second an unbounded log would grow for as long as the program runs. Appending shares the
// line's bytes and, once the log is full, reuses the oldest slot.
class DebugLog
{
public:
    static constexpr qsizetype Capacity = 10000;

    void append(const QByteArray &line);

    // Lines kept, oldest first.
    qsizetype size() const { return lines_.size(); }
    const QByteArray &line(qsizetype index) const;
    // Every line ever appended, dropped ones included; lets a viewer tell what it has not shown.
    quint64 totalAppended() const { return total_; }

    // Called after every append; keep it cheap.
    void setAppendedCallback(std::function<void()> callback) { appended_ = std::move(callback); }

private:
    QList<QByteArray> lines_;
    qsizetype oldest_ = 0;
    quint64 total_ = 0;
    std::function<void()> appended_;
};

} // namespace pidgrid
