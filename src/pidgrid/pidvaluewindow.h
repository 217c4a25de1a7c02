#pragma once

#include <QByteArray>
#include <QRect>
#include <QtGlobal>

namespace pidgrid {

// Receives the main window's private messages (hide all windows, checking off and on).
class MessageTarget
{
public:
    virtual ~MessageTarget() = default;
    virtual qint32 SendMessage(quint32 message) = 0;
};

// What the PID table and the main window need of a PID's floating value window.
class PidValueWindow
{
public:
    virtual ~PidValueWindow() = default;

    // The window's outer rectangle on the screen, title bar included.
    virtual QRect frameRect() const = 0;
    virtual void moveTo(int left, int top) = 0;
    virtual void setTexts(const QByteArray &caption, const QByteArray &title,
                          const QByteArray &value) = 0;
    virtual void UpdateValue(const QByteArray &text) = 0;
    virtual bool isShown() const = 0;
    virtual void setShown(bool shown) = 0;
    virtual void setCheckEnabled(bool enabled) = 0;
};

} // namespace pidgrid
