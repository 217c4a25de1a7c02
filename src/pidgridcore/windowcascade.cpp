/*
 * Places each value window one height below the last, wrapping to a new column at the bottom edge
 * and to the top-left corner at the right edge.
 */
#include "windowcascade.h"

#include "pidvaluewindow.h"

namespace pidgrid {

void WindowCascade::PlacePidWindow(PidValueWindow &window, QSize screen)
{
    const QRect frame = window.frameRect();
    const int width = frame.width();
    const int height = frame.height();

    int left = 0;
    int top = 0;
    if (!lastPlaced_) {
        cascadeLeft_ = 0;
        lastPlaced_ = &window;
    } else {
        left = cascadeLeft_;
        top = lastPlaced_->frameRect().top() + height;
    }
    if (left + width >= screen.width()) {
        top = 0;
        left = 0;
        cascadeLeft_ = 0;
    }
    // Touching the edge counts: windows 200 high on a 600-high screen go at tops 0 and 200, and
    // the third starts a new column.
    if (top + height >= screen.height()) {
        top = 0;
        cascadeLeft_ += width;
        left = cascadeLeft_;
    }
    if (left + width >= screen.width())
        left = 0;
    window.moveTo(left, top);
    lastPlaced_ = &window;
}

} // namespace pidgrid
