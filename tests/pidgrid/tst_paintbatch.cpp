/*
 * Tests PaintBatch, which gathers the paint requests of BatchedPainter objects. Requests made
 * before any batch has run are painted together in a single pass of the event loop, never during
 * the call that asked. Requests after that wait for the batch's interval. A painter with no batch,
 * or whose batch was destroyed, paints at once. A destroyed painter drops out of the waiting list.
 * CountingPainter makes requests on demand and counts its paints.
 */
#include "paintbatch.h"

#include <QTest>

#include <memory>

using pidgrid::BatchedPainter;
using pidgrid::PaintBatch;

namespace {

// A painter that makes requests on demand and counts each call to paintPending.
class CountingPainter : public BatchedPainter
{
public:
    explicit CountingPainter(PaintBatch *batch) { setPaintBatch(batch); }
    void request() { requestPaint(); }
    int painted = 0;

private:
    void paintPending() override { ++painted; }
};

// Long enough that no batch after the first can come due while a test looks.
constexpr int Forever = 600000;

} // namespace

class tst_PaintBatch : public QObject
{
    Q_OBJECT
private slots:
    void withoutBatchPaintsAtOnce();
    void firstRequestsPaintTogetherOnce();
    void laterRequestsWaitForTheInterval();
    void heldBackRequestsCatchUp();
    void destroyedPainterLeavesTheBatch();
};

void tst_PaintBatch::withoutBatchPaintsAtOnce()
{
    // A null batch leaves the painter unbatched.
    CountingPainter alone(nullptr);
    alone.request();
    QCOMPARE(alone.painted, 1);

    // A painter whose batch went first paints at once as well.
    auto batch = std::make_unique<PaintBatch>(Forever);
    CountingPainter orphan(batch.get());
    // The batch is destroyed before the painter that still refers to it.
    batch.reset();
    orphan.request();
    QCOMPARE(orphan.painted, 1);
}

void tst_PaintBatch::firstRequestsPaintTogetherOnce()
{
    PaintBatch batch(Forever);
    CountingPainter a(&batch);
    CountingPainter b(&batch);
    a.request();
    b.request();
    // A second request from a painter that is already waiting is not added again, so two painters
    // are waiting.
    a.request();
    // Never during the packet that asked: the host waits for its answer meanwhile.
    QCOMPARE(a.painted, 0);
    QCOMPARE(batch.waiting(), 2);

    // The first batch paints without waiting for the interval, which here would never end, and
    // each painter paints once.
    QTRY_COMPARE(a.painted, 1);
    QCOMPARE(b.painted, 1);
    QCOMPARE(batch.waiting(), 0);
}

void tst_PaintBatch::laterRequestsWaitForTheInterval()
{
    PaintBatch batch(Forever);
    CountingPainter a(&batch);
    a.request();
    QTRY_COMPARE(a.painted, 1);

    a.request();
    a.request();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // After the first batch, requests wait out the interval: five passes of the event loop paint
    // nothing, and the two requests count as one waiting painter.
    QCOMPARE(a.painted, 1);
    QCOMPARE(batch.waiting(), 1);
}

void tst_PaintBatch::heldBackRequestsCatchUp()
{
    // A 25 ms interval, short enough for the next batch to come due during QTRY.
    PaintBatch batch(25);
    CountingPainter a(&batch);
    CountingPainter b(&batch);
    a.request();
    QTRY_COMPARE(a.painted, 1);
    a.request();
    b.request();
    QTRY_COMPARE(a.painted, 2);
    // b had not asked before, yet its first request waits with a's second one and is painted in
    // the same batch.
    QCOMPARE(b.painted, 1);
    QCOMPARE(batch.waiting(), 0);
}

void tst_PaintBatch::destroyedPainterLeavesTheBatch()
{
    PaintBatch batch(Forever);
    CountingPainter kept(&batch);
    auto gone = std::make_unique<CountingPainter>(&batch);
    gone->request();
    kept.request();
    // Destroying a waiting painter takes its request off the list, leaving only kept.
    gone.reset();
    QCOMPARE(batch.waiting(), 1);
    QTRY_COMPARE(kept.painted, 1);
}

QTEST_MAIN(tst_PaintBatch)
#include "tst_paintbatch.moc"
