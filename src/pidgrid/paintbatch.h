#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace pidgrid {

class PaintBatch;

// A window that keeps what it shows as its own state, current at once, and brings its widgets
// up to date only when asked: changing a label's text or a palette costs a relayout and a
// repaint, which the host would pay with every packet.
class BatchedPainter
{
public:
    virtual ~BatchedPainter();
    BatchedPainter(const BatchedPainter &) = delete;
    BatchedPainter &operator=(const BatchedPainter &) = delete;

protected:
    BatchedPainter() = default;

    // Brings the widgets up to date with the state kept; they repaint as usual afterwards.
    virtual void paintPending() = 0;
    // Asks for paintPending() with the next batch, or at once without a batch.
    void requestPaint();
    void setPaintBatch(PaintBatch *batch) { batch_ = batch; }

private:
    friend class PaintBatch;
    QPointer<PaintBatch> batch_;
    bool queued_ = false;
};

// Brings many windows up to date together, at most once per interval, through one timer: the
// host sends packets back to back, and 60 windows that each repainted and flushed to the X
// server after every packet took the host's time for frames nobody can tell apart. The first
// request after a quiet interval is served as soon as the event loop is idle again (after the
// packet's answer has gone). Exposures by the window system do not pass through here and are
// never held back.
class PaintBatch : public QObject
{
    Q_OBJECT
public:
    explicit PaintBatch(int intervalMs, QObject *parent = nullptr);

    int interval() const { return interval_; }
    // Painters waiting for the next batch.
    qsizetype waiting() const { return qsizetype(queued_.size()); }

private:
    friend class BatchedPainter;
    void add(BatchedPainter *painter);
    void remove(BatchedPainter *painter);
    void paintWaiting();

    int interval_;
    QElapsedTimer sinceLastBatch_;
    QTimer timer_;
    std::vector<BatchedPainter *> queued_;
    // The batch being painted; kept to reuse its storage.
    std::vector<BatchedPainter *> painting_;
};

} // namespace pidgrid
