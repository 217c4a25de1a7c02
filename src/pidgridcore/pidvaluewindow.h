#pragma once

#include "colour.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QtGlobal>

namespace pidgrid {

// Receives the main window's private messages (hide all windows, checking off and on).
class MessageTarget
{
public:
    virtual ~MessageTarget() = default;
    virtual qint32 SendMessage(quint32 message) = 0;
};

// What the layout file keeps of a value window besides its frame.
struct PidWindowLook
{
    double Threshold = 0.0;
    Colour GoodColor = 0;
    Colour BadColor = 0;
    bool CheckEnabled = false;
    Colour FontColor = 0;
    int FontSize = 0; // points
    QString FontName;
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
    // The value shown is old, or none came: the window looks greyed until it is renewed.
    virtual void setStale(bool stale) = 0;

    // Gives the window its stored look. Top, Left, Width and Height are those of frameRect();
    // a negative one means that none was stored and the window keeps its own.
    virtual void Setup(const QByteArray &Title, const QByteArray &Value, int Top, int Left,
                       MessageTarget *MainHandle, double Threshold, Colour GoodColor,
                       Colour BadColor, bool CheckEnabled, int FontSize, Colour FontColor,
                       const QString &FontName, int Width, int Height) = 0;
    virtual PidWindowLook look() const = 0;
};

} // namespace pidgrid
