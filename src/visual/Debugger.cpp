#include "Debugger.h"

#include "fields.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace visual {

namespace {

// Host texts in the log may mix encodings from line to line; each line is decoded alone, and so
// is each part of a host text that holds a line end. The memo ends each block itself.
QString displayLines(const displaycore::DebugLog &log, qsizetype first)
{
    QString out;
    for (qsizetype i = first; i < log.size(); ++i) {
        if (i > first)
            out += QLatin1Char('\n');
        QByteArrayView line = log.line(i);
        for (qsizetype end; (end = line.indexOf('\n')) >= 0; line = line.sliced(end + 1)) {
            out += hosttext::displayText(line.first(end));
            out += QLatin1Char('\n');
        }
        out += hosttext::displayText(line);
    }
    return out;
}

// The memo lets its selected text be dragged away. The window system's button release ends a
// drag inside the drag itself, so the text edit never sees it: it would take the button as still
// down, and its autoscroll timer would start a new drag at every tick, each holding the pointer.
// Once the button is found up, the memo gets the release it missed.
class Memo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            leftDown_ = true;
            pressedAt_ = event->position();
        }
        QPlainTextEdit::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            leftDown_ = false;
        QPlainTextEdit::mouseReleaseEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (releaseMissed())
            return;
        QPlainTextEdit::mouseMoveEvent(event);
        releaseMissed();
    }

private:
    bool releaseMissed()
    {
        if (!leftDown_ || (QGuiApplication::mouseButtons() & Qt::LeftButton))
            return false;
        // Where the button went down, so that the view stays where it is.
        QMouseEvent release(QEvent::MouseButtonRelease, pressedAt_,
                            viewport()->mapToGlobal(pressedAt_), Qt::LeftButton, Qt::NoButton,
                            QGuiApplication::keyboardModifiers());
        mouseReleaseEvent(&release);
        return true;
    }

    bool leftDown_ = false;
    QPointF pressedAt_;
};

} // namespace

TDebugFrm::TDebugFrm(displaycore::DebugLog &log, QWidget *parent)
    // A dialog to the window system: only dialogs get the transient-for hint from Qt, and a
    // window without one is stacked below the always-on-top dashboard, out of sight. It keeps a
    // plain window's buttons.
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      log_(log), Memo1(new Memo(this))
{
    setObjectName(QStringLiteral("DebugFrm"));
    setWindowTitle(QStringLiteral("Kavro Gauges DEBUG"));
    resize(426, 223);
    // The program ends with the dashboard, whether or not this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(RefreshInterval);
    connect(&refreshTimer_, &QTimer::timeout, this, &TDebugFrm::refresh);
    connect(&log_, &displaycore::DebugLog::changed, this, &TDebugFrm::logChanged);
}

void TDebugFrm::logChanged()
{
    if (isVisible() && !refreshTimer_.isActive())
        refreshTimer_.start();
}

void TDebugFrm::showEvent(QShowEvent *event)
{
    // Qt has its owner's native window only if the owner was shown before this window was
    // created; the hint must be there before this window is mapped.
    if (QWidget *owner = parentWidget()) {
        if (QWindow *ownerWindow = owner->window()->windowHandle(); ownerWindow && windowHandle())
            windowHandle()->setTransientParent(ownerWindow);
    }
    refresh();
    QWidget::showEvent(event);
}

void TDebugFrm::refresh()
{
    refreshTimer_.stop();
    log_.markSeen();
    const displaycore::DebugLogCursor::Step step = shown_.catchUp(log_);
    if (step.dropped > 0 || step.shownBefore == 0) {
        Memo1->setPlainText(displayLines(log_, 0));
        Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    } else if (step.firstNew < log_.size()) {
        Memo1->appendPlainText(displayLines(log_, step.firstNew));
    }
}

} // namespace visual
