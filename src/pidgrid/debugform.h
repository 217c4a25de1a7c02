#pragma once

#include "debuglog.h"

#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

namespace pidgrid {

using DebugLog = displaycore::DebugLog;

// The grid's debug log keeps the newest 10,000 lines, and of those only as many as fit in 6 MiB:
// at tens of packets a second an unbounded log would grow for as long as the program runs. 6 MiB
// holds the 10,000 lines of a drive with all 60 grid cells taken (DATA packets of about 1 KB,
// each followed by "--"), so only packets far longer than a drive's leave fewer lines.
inline constexpr DebugLog::Policy DebugLogPolicy{10000, 6 * 1024 * 1024,
                                                 DebugLog::Policy::Overflow::DropOldest};

// The debug window: the packet log in a memo. The memo holds the lines the log keeps and no
// others, so that it is bounded by the log's bytes: lines the log drops leave the memo too. It is
// filled only while the window is visible, at most every RenderInterval ms, however many lines
// came in meanwhile, and shows at most DisplayChars characters of a line: laying out a long
// packet whole, with every packet, held up the packets that came after it. DisplayChars still
// shows an INIT of all 80 PIDs whole, with descriptions of well over a hundred characters.
class Tdebugfrm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RenderInterval = 100;
    static constexpr qsizetype DisplayChars = 16 * 1024;

    // A log line as the memo shows it.
    static QString shownLine(QByteArrayView line);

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
