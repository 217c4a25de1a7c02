#include "paintthrottle.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using visual::PaintThrottle;

namespace {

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

// A window with one label, shown, its first paint done.
struct Window
{
    explicit Window(int interval) : throttle(&window, interval)
    {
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

    QWidget window;
    PaintThrottle throttle;
    QLabel *label = nullptr;
    PaintCounter *counter = nullptr;
};

} // namespace

class tst_PaintThrottle : public QObject
{
    Q_OBJECT
private slots:
    void holdsBackRepaintsWithinTheInterval();
    void paintsEveryChangeHeldBack();
    void exposuresAreNotHeldBack();
};

void tst_PaintThrottle::holdsBackRepaintsWithinTheInterval()
{
    // An interval no test run reaches: whatever is not painted at once is held back.
    Window w(3600 * 1000);
    QVERIFY(w.settle());
    const int painted = w.counter->count;
    for (int i = 0; i < 10; ++i) {
        w.label->setText(QString::number(i));
        QCoreApplication::processEvents();
    }
    QCOMPARE(w.counter->count, painted);
    QCOMPARE(w.counter->painted, QStringLiteral("first"));
}

void tst_PaintThrottle::paintsEveryChangeHeldBack()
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

void tst_PaintThrottle::exposuresAreNotHeldBack()
{
    Window w(3600 * 1000);
    QVERIFY(w.settle());
    const int painted = w.counter->count;
    w.window.hide();
    w.label->setText(QStringLiteral("again"));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTRY_COMPARE(w.counter->painted, QStringLiteral("again"));
    QVERIFY(w.counter->count > painted);
}

QTEST_MAIN(tst_PaintThrottle)
#include "tst_paintthrottle.moc"
