#include "debugform.h"

#include "debuglog.h"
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

QString Tdebugfrm::shownLine(const QByteArray &line)
{
    if (line.size() <= DisplayChars)
        return hosttext::displayText(line);
    return hosttext::displayText(QByteArrayView(line).first(DisplayChars)) +
           QStringLiteral(" [... %1 bytes in all]").arg(line.size());
}

Tdebugfrm::Tdebugfrm(DebugLog &log, QWidget *parent)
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
    log_.setAppendedCallback([this] { scheduleRender(); });
}

Tdebugfrm::~Tdebugfrm()
{
    log_.setAppendedCallback({});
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
    const quint64 total = log_.totalAppended();
    const quint64 fresh = total - rendered_;
    if (fresh == 0)
        return;
    const qsizetype kept = log_.size();
    qsizetype first = 0;
    if (fresh >= quint64(kept)) {
        // Every line the memo shows has left the log: start again from what the log holds.
        Memo1->clear();
        shown_ = 0;
    } else {
        first = kept - qsizetype(fresh);
        // The log's oldest line is line total - kept of all; the memo's, rendered_ - shown_.
        const auto dropped =
            qsizetype(qint64(total - quint64(kept)) - qint64(rendered_ - quint64(shown_)));
        if (dropped > 0) {
            QTextCursor cursor(Memo1->document());
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(dropped));
            cursor.removeSelectedText();
            shown_ -= dropped;
        }
    }
    QStringList lines;
    lines.reserve(kept - first);
    for (qsizetype i = first; i < kept; ++i)
        lines.append(shownLine(log_.line(i)));
    Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
    shown_ += kept - first;
    rendered_ = total;
}

} // namespace pidgrid
