#pragma once

#include <QSize>

namespace pidgrid {

class PidValueWindow;

// The cascade the value windows of an INIT are placed in: down from the screen's top-left
// corner, one window height apart, a new column one window width to the right when the next
// window would reach the bottom edge.
class WindowCascade
{
public:
    // The next window starts the cascade again at the top-left corner.
    void restart() { lastPlaced_ = nullptr; }
    void PlacePidWindow(PidValueWindow &window, QSize screen);

    const PidValueWindow *lastPlaced() const { return lastPlaced_; }
    int cascadeLeft() const { return cascadeLeft_; }

private:
    PidValueWindow *lastPlaced_ = nullptr;
    int cascadeLeft_ = 0;
};

} // namespace pidgrid
