#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace displaycore {

class RepaintThrottle;

// Something whose repaint waits for a throttle: it keeps what it shows as its own state, current
// at once, and brings its widgets up to date only when asked. Without a throttle, or once its
// throttle is gone, it is asked at once.
class ThrottledPainter
{
public:
    virtual ~ThrottledPainter();
    ThrottledPainter(const ThrottledPainter &) = delete;
    ThrottledPainter &operator=(const ThrottledPainter &) = delete;

protected:
    ThrottledPainter() = default;

    // Brings the widgets up to date with the state kept; they repaint as usual afterwards.
    virtual void paintPending() = 0;
    // Asks for paintPending() when the throttle next comes round, or at once without one.
    void requestPaint();
    void setRepaintThrottle(RepaintThrottle *throttle) { throttle_ = throttle; }

private:
    friend class RepaintThrottle;
    QPointer<RepaintThrottle> throttle_;
    bool queued_ = false;
};

// Lets the painters that share it repaint together, at most once per interval, through one
// timer. The host sends packets back to back and waits for each answer: windows that repainted
// and flushed to the X server after every packet took the host's time for frames nobody can
// tell apart. The first request after a quiet interval is served as soon as the event loop is
// idle again (after the packet's answer has gone); later ones wait until the interval since the
// last round has passed, so a change reaches the screen within one interval. Exposures by the
// window system do not pass through here and are never held back.
class RepaintThrottle : public QObject
{
    Q_OBJECT
public:
    // Both programs' windows repaint at most this often (ms).
    static constexpr int Interval = 25;

    explicit RepaintThrottle(int intervalMs = Interval, QObject *parent = nullptr);

    int interval() const { return interval_; }
    // Called once after every round, when all its painters have painted: painters that only
    // queue their drawing send it from here, all windows at once.
    void setAfterRound(void (*call)()) { afterRound_ = call; }
    // Painters waiting for the next round.
    qsizetype waiting() const { return qsizetype(queued_.size()); }

private:
    friend class ThrottledPainter;
    void add(ThrottledPainter *painter);
    void remove(ThrottledPainter *painter);
    void paintWaiting();

    int interval_;
    void (*afterRound_)() = nullptr;
    QElapsedTimer sinceLastRound_;
    QTimer timer_;
    std::vector<ThrottledPainter *> queued_;
    // The round being painted; kept to reuse its storage.
    std::vector<ThrottledPainter *> painting_;
};

// Holds back a window's update requests until its throttle comes round. A window paints what its
// widgets marked dirty when it receives an update request; Qt posts one for the first change
// after a paint and none for the further changes until it was handled. Holding the request back
// therefore holds back the paint, and the one sent later paints every change made in between.
// The widgets change their state at once and ask for repaints as usual. Exposures by the window
// system come as no update request and are never held back.
class ThrottledUpdates : public QObject, private ThrottledPainter
{
    Q_OBJECT
public:
    // Filters the window's events from now on; the window owns this.
    ThrottledUpdates(QObject *window, RepaintThrottle *throttle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintPending() override;

    QObject *window_;
    bool sending_ = false;
};

} // namespace displaycore
