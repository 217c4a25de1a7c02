/*
 * Painters that have a batch queue themselves once through requestPaint, and the first request
 * arms a single-shot timer that keeps the starts of batches at least an interval apart. Its
 * timeout paints every painter queued until then. A destroyed painter takes itself out of both
 * lists.
 */
#include "paintbatch.h"

#include <algorithm>
#include <utility>

namespace pidgrid {

BatchedPainter::~BatchedPainter()
{
    if (batch_)
        batch_->remove(this);
}

void BatchedPainter::requestPaint()
{
    if (batch_)
        batch_->add(this);
    else
        paintPending();
}

PaintBatch::PaintBatch(int intervalMs, QObject *parent) : QObject(parent), interval_(intervalMs)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PaintBatch::paintWaiting);
}

void PaintBatch::add(BatchedPainter *painter)
{
    if (painter->queued_)
        return;
    painter->queued_ = true;
    queued_.push_back(painter);
    if (timer_.isActive())
        return;
    const qint64 elapsed = sinceLastBatch_.isValid() ? sinceLastBatch_.elapsed() : interval_;
    // With a 50 ms interval and 20 ms since the last batch, the wait is 30 ms; after 80 ms, or
    // before any batch, it is 0.
    timer_.start(int(std::max<qint64>(0, interval_ - elapsed)));
}

void PaintBatch::remove(BatchedPainter *painter)
{
    std::erase(queued_, painter);
    std::replace(painting_.begin(), painting_.end(), painter,
                 static_cast<BatchedPainter *>(nullptr));
}

void PaintBatch::paintWaiting()
{
    sinceLastBatch_.start();
    painting_.swap(queued_);
    for (BatchedPainter *&painter : painting_) {
        if (!painter)
            continue;
        BatchedPainter *const current = std::exchange(painter, nullptr);
        current->queued_ = false;
        current->paintPending();
    }
    painting_.clear();
}

} // namespace pidgrid
