#include "Debugger.h"

#include "fields.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Host texts in the log may mix encodings from line to line; each line is decoded alone. The
// last line's '\n' is left out, as the memo ends each block itself.
QString displayLines(QByteArrayView bytes)
{
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    QString out;
    out.reserve(bytes.size());
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', start);
        out += hostlink::displayText(bytes.sliced(start, (end < 0 ? bytes.size() : end) - start));
        if (end < 0)
            break;
        out += QLatin1Char('\n');
        start = end + 1;
    }
    return out;
}

} // namespace

TDebugFrm::TDebugFrm(visual::DebugLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window), log_(log), Memo1(new QPlainTextEdit(this))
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
    log_.setChangeHandler([this] { logChanged(); });
}

void TDebugFrm::logChanged()
{
    if (isVisible() && !refreshTimer_.isActive())
        refreshTimer_.start();
}

void TDebugFrm::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void TDebugFrm::refresh()
{
    refreshTimer_.stop();
    log_.markSeen();
    const QByteArray &text = log_.text();
    if (log_.clearCount() != shownClearCount_ || shownBytes_ == 0 || shownBytes_ > text.size()) {
        Memo1->setPlainText(displayLines(text));
        Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    } else if (shownBytes_ < text.size()) {
        Memo1->appendPlainText(displayLines(QByteArrayView(text).sliced(shownBytes_)));
    }
    shownBytes_ = text.size();
    shownClearCount_ = log_.clearCount();
}
