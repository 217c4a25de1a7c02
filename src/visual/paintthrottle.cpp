#include "paintthrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace visual {

PaintThrottle::PaintThrottle(QWidget *window, int intervalMs)
    : QObject(window), window_(window), interval_(intervalMs)
{
    heldBack_.setSingleShot(true);
    heldBack_.setTimerType(Qt::PreciseTimer);
    connect(&heldBack_, &QTimer::timeout, this, &PaintThrottle::paintHeldBack);
    window_->installEventFilter(this);
}

// A window paints what its widgets marked dirty when it receives an update request; Qt posts
// one for the first change after a paint and none for the further changes until it was
// handled. Holding the request back therefore holds back the paint, and the one sent later
// paints every change made in between.
bool PaintThrottle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (heldBack_.isActive())
        return true;
    const qint64 elapsed = sinceLastPaint_.isValid() ? sinceLastPaint_.elapsed() : interval_;
    if (elapsed < interval_) {
        heldBack_.start(int(interval_ - elapsed));
        return true;
    }
    sinceLastPaint_.start();
    return false;
}

void PaintThrottle::paintHeldBack()
{
    sinceLastPaint_.invalidate();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
}

} // namespace visual
