#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QObject>

#include <initializer_list>
#include <vector>

namespace displaycore {

// The packet log a debug window shows, kept apart from the window so that logging costs no more
// than keeping the line; the window brings itself up to date when it is visible. Lines are 8-bit
// as the host sent them. Lines alone do not bound a log: a packet may be long, and its bytes are
// bounded too. Each program chooses how its log stays within its bounds (Policy).
class DebugLog : public QObject
{
    Q_OBJECT
public:
    struct Policy
    {
        enum class Overflow {
            // Each line appended first pushes out the oldest lines, as many as needed to keep at
            // most maxLines lines of at most maxBytes bytes. A line longer than maxBytes on its
            // own is still kept, as the newest, until the next one.
            DropOldest,
            // Appending keeps every line; full() tells the owner that the log has gone past its
            // bounds, and the owner empties it.
            EmptiedByOwner,
        };
        qsizetype maxLines;
        qsizetype maxBytes;
        Overflow overflow;
    };

    explicit DebugLog(const Policy &policy, QObject *parent = nullptr);

    const Policy &policy() const { return policy_; }

    // Appends one line; its bytes are copied into the log's own storage.
    void append(QByteArrayView line);
    // Appends one line made of the given parts.
    void append(std::initializer_list<QByteArrayView> parts);
    // Keeps the storage: the log fills up again at the pace it did.
    void clear();

    // Lines kept, oldest first.
    qsizetype size() const { return qsizetype(ends_.size()) - first_; }
    // Valid until the log next changes.
    QByteArrayView line(qsizetype index) const;
    QByteArrayList lines() const;
    // The bytes of the lines kept, line ends not counted.
    qsizetype bytes() const { return base_ + buffer_.size() - begin_; }
    // More than maxLines lines or maxBytes bytes.
    bool full() const { return size() > policy_.maxLines || bytes() > policy_.maxBytes; }
    // Every line ever appended, dropped ones included: the number the next line gets.
    quint64 totalAppended() const { return total_; }

    // A viewer has caught up: the next change is told again.
    void markSeen() { changePending_ = false; }

signals:
    // The first change after markSeen(), so that a viewer schedules one refresh for a burst of
    // lines; a new log counts as seen.
    void changed();

private:
    // Makes room for a line of the given length under DropOldest.
    void dropFor(qsizetype length);
    void appended();
    void tell();

    Policy policy_;
    // Appending a line costs no allocation once the storage has grown to the log's bounds: the
    // lines' bytes lie end to end in one buffer, and each line is known by where it ends. Lines
    // dropped leave a dead prefix in both, moved out only once it outweighs what is kept, so that
    // the bytes moved never outnumber the bytes dropped. Positions count every byte ever stored,
    // so moving the bytes down changes none of them: base_ is the position of buffer_[0].
    QByteArray buffer_;
    std::vector<qsizetype> ends_;
    // Lines dropped from the front of ends_, and where the oldest line kept begins.
    qsizetype first_ = 0;
    qsizetype begin_ = 0;
    qsizetype base_ = 0;
    quint64 total_ = 0;
    bool changePending_ = false;
};

// Where a view of a log stands, for a view that shows the log's lines in order: which of the
// lines it shows have left the log since it last looked, and which lines are new.
class DebugLogCursor
{
public:
    struct Step
    {
        // Lines to remove from the top of the view: all it showed when equal to shownBefore.
        qsizetype dropped;
        qsizetype shownBefore;
        // The log's lines from this index on are new to the view.
        qsizetype firstNew;
    };

    // What the view has to change to show what the log keeps now; the view is taken to have
    // done it.
    Step catchUp(const DebugLog &log);
    // Lines the view shows.
    qsizetype shown() const { return shown_; }

private:
    // Lines the view has seen appended, and how many of the newest of them it shows.
    quint64 seen_ = 0;
    qsizetype shown_ = 0;
};

} // namespace displaycore
