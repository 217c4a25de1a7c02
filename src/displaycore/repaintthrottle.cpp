/*
 * Painters queue themselves with a throttle through requestPaint(). The single-shot timer then
 * runs one round that calls each queued paintPending(), and ThrottledUpdates uses this to delay a
 * window's update requests until its round.
 */
#include "repaintthrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace displaycore {

ThrottledPainter::~ThrottledPainter()
{
    if (throttle_)
        throttle_->remove(this);
}

void ThrottledPainter::requestPaint()
{
    if (throttle_)
        throttle_->add(this);
    else
        paintPending();
}

RepaintThrottle::RepaintThrottle(int intervalMs, QObject *parent)
    : QObject(parent), interval_(intervalMs)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RepaintThrottle::paintWaiting);
}

void RepaintThrottle::add(ThrottledPainter *painter)
{
    // queued_ keeps a painter in the queue only once, however often it asks.
    if (painter->queued_)
        return;
    painter->queued_ = true;
    queued_.push_back(painter);
    if (timer_.isActive())
        return;
    const qint64 elapsed = sinceLastRound_.isValid() ? sinceLastRound_.elapsed() : interval_;
    // Example: with an interval of 25 and the last round 10 ms ago, the round waits 15 ms. Before
    // any round it waits 0.
    timer_.start(int(std::max<qint64>(0, interval_ - elapsed)));
}

void RepaintThrottle::remove(ThrottledPainter *painter)
{
    std::erase(queued_, painter);
    // A painter destroyed during a round is nulled out here, so the round skips it.
    std::replace(painting_.begin(), painting_.end(), painter,
                 static_cast<ThrottledPainter *>(nullptr));
}

void RepaintThrottle::paintWaiting()
{
    sinceLastRound_.start();
    // Swapping lets a painter that asks again while painting join the next round, which add() then
    // times from this round's start.
    painting_.swap(queued_);
    for (ThrottledPainter *&painter : painting_) {
        if (!painter)
            continue;
        ThrottledPainter *const current = std::exchange(painter, nullptr);
        current->queued_ = false;
        current->paintPending();
    }
    painting_.clear();
    if (afterRound_)
        afterRound_();
}

ThrottledUpdates::ThrottledUpdates(QObject *window, RepaintThrottle *throttle)
    : QObject(window), window_(window)
{
    setRepaintThrottle(throttle);
    window_->installEventFilter(this);
}

bool ThrottledUpdates::eventFilter(QObject *watched, QEvent *event)
{
    // sending_ lets the request that paintPending() sends itself reach the window.
    if (watched != window_ || event->type() != QEvent::UpdateRequest || sending_)
        return false;
    requestPaint();
    return true;
}

void ThrottledUpdates::paintPending()
{
    const QScopedValueRollback sending(sending_, true);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
}

} // namespace displaycore
