#pragma once

#include "debuglog.h"

#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

namespace pidgrid {

// The debug window: the packet log in a memo. The memo holds the lines the log keeps and no
// others, so that it is bounded by the log's bytes: lines the log drops leave the memo too. It is
// filled only while the window is visible, at most every RenderInterval ms, however many lines
// came in meanwhile, and shows at most DisplayChars characters of a line: laying out a long
// packet whole, with every packet, held up the packets that came after it.
class Tdebugfrm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RenderInterval = 100;
    static constexpr qsizetype DisplayChars = 2000;

    // A log line as the memo shows it.
    static QString shownLine(const QByteArray &line);

    explicit Tdebugfrm(displaycore::DebugLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRender();
    void render();

    displaycore::DebugLog &log_;
    displaycore::DebugLogCursor shown_;
    QTimer renderTimer_;
};

} // namespace pidgrid
