#include "debugform.h"

#include "debuglog.h"
#include "fields.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace pidgrid {

Tdebugfrm::Tdebugfrm(DebugLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window), Memo1(new QPlainTextEdit(this)), log_(log)
{
    setWindowTitle(QStringLiteral("Debug"));
    resize(613, 433);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(int(DebugLog::Capacity));
    Memo1->clear();
    log_.setAppendedCallback([this] { scheduleRender(); });
}

Tdebugfrm::~Tdebugfrm()
{
    log_.setAppendedCallback({});
}

void Tdebugfrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleRender();
}

void Tdebugfrm::scheduleRender()
{
    if (renderScheduled_ || !isVisible())
        return;
    renderScheduled_ = true;
    QTimer::singleShot(0, this, &Tdebugfrm::render);
}

void Tdebugfrm::render()
{
    renderScheduled_ = false;
    const quint64 fresh = log_.totalAppended() - rendered_;
    if (fresh == 0)
        return;
    const qsizetype kept = log_.size();
    qsizetype first = 0;
    if (fresh >= quint64(kept)) {
        // Lines were dropped from the log before they were shown: start again from what it holds.
        Memo1->clear();
    } else {
        first = kept - qsizetype(fresh);
    }
    QStringList lines;
    lines.reserve(kept - first);
    for (qsizetype i = first; i < kept; ++i)
        lines.append(hostlink::displayText(log_.line(i)));
    Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
    rendered_ = log_.totalAppended();
}

} // namespace pidgrid
