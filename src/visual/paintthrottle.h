#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace visual {

// Lets a window paint at most once per interval. The host sends packets back to back and
// waits for each answer; a window that repainted after every packet would take the paint time
// from the host again and again, for frames nobody can tell apart. The widgets change their
// state at once and ask for repaints as usual; the window's repaint requests are held back
// until the interval since its last paint has passed, then everything changed meanwhile is
// painted together. Exposures by the window system are never held back.
class PaintThrottle : public QObject
{
    Q_OBJECT
public:
    PaintThrottle(QWidget *window, int intervalMs);

    int interval() const { return interval_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintHeldBack();

    QWidget *window_;
    int interval_;
    QElapsedTimer sinceLastPaint_;
    QTimer heldBack_;
};

} // namespace visual
