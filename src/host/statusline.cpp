/*
 * Draws a single progress line on a terminal and formats the pieces that go into it. StatusLine
 * remembers the last text it drew so that note can print a message above the line and redraw it.
 * clear forgets that text, and the destructor calls clear so the line is gone before anything else
 * is printed.
 */
#include "statusline.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace hostcli {

bool StatusLine::isTerminal(std::FILE *file)
{
    // fileno gives the descriptor under the stdio stream; isatty returns 1 only for a terminal.
    return ::isatty(fileno(file)) == 1;
}

void StatusLine::show(const QByteArray &text)
{
    // Identical text is not redrawn, which keeps frequent progress calls from flooding the
    // terminal.
    if (!enabled_ || text == shown_)
        return;
    shown_ = text;
    // "\r\033[K" moves to the start of the line and erases it, so a shorter text leaves no tail of
    // the older one.
    std::fprintf(out_, "\r\033[K%s", text.constData());
    std::fflush(out_);
}

void StatusLine::note(const QByteArray &message)
{
    if (enabled_)
        std::fputs("\r\033[K", out_);
    std::fprintf(out_, "kavro-host: %s\n", message.constData());
    // The saved status text is redrawn under the message, without a newline, so the next show
    // overwrites it.
    if (enabled_ && !shown_.isEmpty())
        std::fputs(shown_.constData(), out_);
    std::fflush(out_);
}

void StatusLine::clear()
{
    if (!enabled_ || shown_.isEmpty())
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    // Emptied so that a later note does not bring back the erased line.
    shown_.clear();
}

QByteArray progressBar(double done, double total, int width)
{
    // A total of zero or less counts as complete. Example: done 5, total 20, width 20 gives share
    // 0.25, 5 '#' and 15 '.'.
    const double share = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
    const int filled = int(std::lround(share * width));
    return '[' + QByteArray(filled, '#') + QByteArray(width - filled, '.') + ']';
}

QByteArray clockText(double seconds)
{
    // Negative times show as 0:00 and fractions are cut off, so 3723.9 s gives "1:02:03" and 65 s
    // gives "1:05".
    const qint64 whole = qint64(std::max(0.0, seconds));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const QByteArray secondsText = QByteArray::number(whole % 60).rightJustified(2, '0');
    if (hours > 0)
        return QByteArray::number(hours) + ':' +
               QByteArray::number(minutes).rightJustified(2, '0') + ':' + secondsText;
    return QByteArray::number(minutes) + ':' + secondsText;
}

} // namespace hostcli
