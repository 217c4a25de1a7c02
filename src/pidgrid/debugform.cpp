#include "debugform.h"

#include "fields.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pidgrid {

namespace {

// Selected text can be dragged out of the memo, onto the grid or into another program. The drag
// ends with the button's release, which the drag takes for itself: the memo would still believe
// the button held, and its autoscroll, started when the drag began outside its viewport, would
// start the drag again each time one ended, the pointer grabbed for good. So the memo's press
// ends with its drag.
class DebugMemo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData *createMimeDataFromSelection() const override
    {
        dragging_ = true;
        return QPlainTextEdit::createMimeDataFromSelection();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        dragging_ = false;
        QPlainTextEdit::mouseMoveEvent(event);
        if (!dragging_)
            return;
        dragging_ = false;
        QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(),
                            event->globalPosition(), Qt::LeftButton,
                            event->buttons() & ~Qt::LeftButton, event->modifiers());
        QPlainTextEdit::mouseReleaseEvent(&release);
    }

private:
    // Set while a move of the pointer started a drag of the selection.
    mutable bool dragging_ = false;
};

} // namespace

QString Tdebugfrm::shownLine(QByteArrayView line)
{
    if (line.size() <= DisplayChars)
        return hosttext::displayText(line);
    return hosttext::displayText(line.first(DisplayChars)) +
           QStringLiteral(" [... %1 bytes in all]").arg(line.size());
}

Tdebugfrm::Tdebugfrm(displaycore::DebugLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window), Memo1(new DebugMemo(this)), log_(log)
{
    setWindowTitle(QStringLiteral("Debug"));
    resize(613, 433);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    Memo1->setReadOnly(true);
    Memo1->clear();
    renderTimer_.setSingleShot(true);
    connect(&renderTimer_, &QTimer::timeout, this, &Tdebugfrm::render);
    connect(&log_, &displaycore::DebugLog::changed, this, &Tdebugfrm::scheduleRender);
}

void Tdebugfrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    renderTimer_.start(0);
}

void Tdebugfrm::scheduleRender()
{
    if (renderTimer_.isActive() || !isVisible())
        return;
    renderTimer_.start(RenderInterval);
}

void Tdebugfrm::render()
{
    log_.markSeen();
    const displaycore::DebugLogCursor::Step step = shown_.catchUp(log_);
    const qsizetype kept = log_.size();
    if (step.dropped == 0 && step.firstNew == kept)
        return;
    if (step.dropped == step.shownBefore) {
        // Every line the memo shows has left the log: start again from what the log holds.
        Memo1->clear();
    } else if (step.dropped > 0) {
        QTextCursor cursor(Memo1->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(step.dropped));
        cursor.removeSelectedText();
    }
    if (step.firstNew == kept)
        return;
    QStringList lines;
    lines.reserve(kept - step.firstNew);
    for (qsizetype i = step.firstNew; i < kept; ++i)
        lines.append(shownLine(log_.line(i)));
    Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace pidgrid
