#include "repaintthrottle.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using displaycore::RepaintThrottle;
using displaycore::ThrottledPainter;
using displaycore::ThrottledUpdates;

namespace {

class CountingPainter : public ThrottledPainter
{
public:
    explicit CountingPainter(RepaintThrottle *throttle) { setRepaintThrottle(throttle); }
    void request() { requestPaint(); }
    int painted = 0;

private:
    void paintPending() override { ++painted; }
};

// Long enough that no round after the first can come due while a test looks.
constexpr int Forever = 600000;

// Counts a label's paints and keeps the text it last painted.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QLabel *label) : QObject(label), label_(label)
    {
        label->installEventFilter(this);
    }
    int count = 0;
    QString painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted = label_->text();
        }
        return false;
    }

private:
    QLabel *label_;
};

// A window with one label whose update requests wait for the throttle, shown, its first paint
// done.
struct Window
{
    explicit Window(int interval) : throttle(interval)
    {
        new ThrottledUpdates(&window, &throttle);
        auto *layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("first"), &window);
        layout->addWidget(label);
        counter = new PaintCounter(label);
        window.resize(200, 80);
        window.show();
    }
    // Waits for the first paint and lets the update requests of showing the window through.
    bool settle()
    {
        if (!QTest::qWaitForWindowExposed(&window) ||
            !QTest::qWaitFor([this] { return counter->count > 0; }))
            return false;
        QTest::qWait(50);
        return true;
    }

    RepaintThrottle throttle;
    QWidget window;
    QLabel *label = nullptr;
    PaintCounter *counter = nullptr;
};

} // namespace

class tst_RepaintThrottle : public QObject
{
    Q_OBJECT
private slots:
    void withoutThrottlePaintsAtOnce();
    void firstRequestsPaintTogetherOnce();
    void laterRequestsWaitForTheInterval();
    void heldBackRequestsCatchUp();
    void destroyedPainterLeavesTheThrottle();
    void windowHoldsBackRepaintsWithinTheInterval();
    void windowPaintsEveryChangeHeldBack();
    void windowExposuresAreNotHeldBack();
};

void tst_RepaintThrottle::withoutThrottlePaintsAtOnce()
{
    CountingPainter alone(nullptr);
    alone.request();
    QCOMPARE(alone.painted, 1);

    // A painter whose throttle went first paints at once as well.
    auto throttle = std::make_unique<RepaintThrottle>(Forever);
    CountingPainter orphan(throttle.get());
    throttle.reset();
    orphan.request();
    QCOMPARE(orphan.painted, 1);
}

void tst_RepaintThrottle::firstRequestsPaintTogetherOnce()
{
    RepaintThrottle throttle(Forever);
    CountingPainter a(&throttle);
    CountingPainter b(&throttle);
    a.request();
    b.request();
    a.request();
    // Never during the packet that asked: the host waits for its answer meanwhile.
    QCOMPARE(a.painted, 0);
    QCOMPARE(throttle.waiting(), 2);

    QTRY_COMPARE(a.painted, 1);
    QCOMPARE(b.painted, 1);
    QCOMPARE(throttle.waiting(), 0);
}

void tst_RepaintThrottle::laterRequestsWaitForTheInterval()
{
    RepaintThrottle throttle(Forever);
    CountingPainter a(&throttle);
    a.request();
    QTRY_COMPARE(a.painted, 1);

    a.request();
    a.request();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(a.painted, 1);
    QCOMPARE(throttle.waiting(), 1);
}

void tst_RepaintThrottle::heldBackRequestsCatchUp()
{
    RepaintThrottle throttle;
    QCOMPARE(throttle.interval(), RepaintThrottle::Interval);
    CountingPainter a(&throttle);
    CountingPainter b(&throttle);
    a.request();
    QTRY_COMPARE(a.painted, 1);
    a.request();
    b.request();
    QTRY_COMPARE(a.painted, 2);
    QCOMPARE(b.painted, 1);
    QCOMPARE(throttle.waiting(), 0);
}

void tst_RepaintThrottle::destroyedPainterLeavesTheThrottle()
{
    RepaintThrottle throttle(Forever);
    CountingPainter kept(&throttle);
    auto gone = std::make_unique<CountingPainter>(&throttle);
    gone->request();
    kept.request();
    gone.reset();
    QCOMPARE(throttle.waiting(), 1);
    QTRY_COMPARE(kept.painted, 1);
}

void tst_RepaintThrottle::windowHoldsBackRepaintsWithinTheInterval()
{
    // An interval no test run reaches: whatever is not painted in the first round is held back.
    Window w(Forever);
    QVERIFY(w.settle());
    const int painted = w.counter->count;
    for (int i = 0; i < 10; ++i) {
        w.label->setText(QString::number(i));
        QCoreApplication::processEvents();
    }
    QCOMPARE(w.counter->count, painted);
    QCOMPARE(w.counter->painted, QStringLiteral("first"));
    QCOMPARE(w.throttle.waiting(), 1);
}

void tst_RepaintThrottle::windowPaintsEveryChangeHeldBack()
{
    Window w(50);
    QVERIFY(w.settle());
    for (const char *text : {"second", "third", "fourth"}) {
        w.label->setText(QString::fromLatin1(text));
        QCoreApplication::processEvents();
    }
    // However many paints were held back, the last change is painted.
    QTRY_COMPARE(w.counter->painted, QStringLiteral("fourth"));
}

void tst_RepaintThrottle::windowExposuresAreNotHeldBack()
{
    Window w(Forever);
    QVERIFY(w.settle());
    const int painted = w.counter->count;
    w.window.hide();
    w.label->setText(QStringLiteral("again"));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTRY_COMPARE(w.counter->painted, QStringLiteral("again"));
    QVERIFY(w.counter->count > painted);
}

QTEST_MAIN(tst_RepaintThrottle)
#include "tst_repaintthrottle.moc"
