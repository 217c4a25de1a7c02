#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <initializer_list>

namespace visual {

// The lines of the debug window, kept apart from the window so that logging costs no more than
// appending bytes; the window shows them when it is visible. The text is 8-bit as the host
// sent it, every line followed by '\n'.
class DebugLog
{
public:
    // Past this many lines, or this many bytes, the packet handling empties the log. Lines
    // alone do not bound it: a packet may be 1 MiB long, and 5000 such lines would be gigabytes.
    static constexpr int MaxLines = 5000;
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;

    DebugLog();

    // Appends one line made of the given parts.
    void append(std::initializer_list<QByteArrayView> parts);
    void clear();

    int lineCount() const { return lineCount_; }
    bool full() const { return lineCount_ > MaxLines || text_.size() > MaxBytes; }
    const QByteArray &text() const { return text_; }
    // Counts the times the log was emptied: a viewer that saw another count starts afresh.
    quint64 clearCount() const { return clearCount_; }

    // Called at the first change after markSeen(), so that a viewer schedules one refresh for
    // a burst of lines.
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
    void markSeen() { changePending_ = false; }

private:
    void changed();

    QByteArray text_;
    int lineCount_ = 0;
    quint64 clearCount_ = 0;
    bool changePending_ = false;
    std::function<void()> changeHandler_;
};

} // namespace visual
