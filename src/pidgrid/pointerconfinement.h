#pragma once

class QWidget;

namespace pidgrid {

// Keeps the mouse pointer inside one window's rectangle on the screen. Only X11 lets a program
// do that (an active pointer grab confined to the window); on other platforms (Wayland,
// offscreen) confine() does nothing. The X server also drops the grab when the program ends.
class PointerConfinement
{
public:
    PointerConfinement() = default;
    ~PointerConfinement();
    PointerConfinement(const PointerConfinement &) = delete;
    PointerConfinement &operator=(const PointerConfinement &) = delete;

    // True when the pointer is now confined to the window.
    bool confine(QWidget &window);
    // Does nothing when the pointer is not confined.
    void release() noexcept;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace pidgrid
