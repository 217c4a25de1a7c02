#pragma once

#include "facecanvas.h"

#include <QtGlobal>

struct xcb_connection_t;

namespace glyphpainting {

// Fills and text drawn by the X server into a window: fills as RENDER rectangles, glyphs as
// masks uploaded once per connection and composited by the server. Nothing is sent until
// flush().
class ServerCanvas : public FaceCanvas
{
public:
    // Whether this program's windows are X11 windows on a server with RENDER. Asked once: the
    // answer holds for the program's life.
    static bool available();
    // Sends what Qt's connection holds.
    static void flush();

    // A window of this program, drawn through Qt's own connection.
    explicit ServerCanvas(quintptr window);
    // A window of another connection, of the given visual.
    ServerCanvas(xcb_connection_t *connection, quint32 window, quint32 visual);
    ~ServerCanvas() override;
    ServerCanvas(const ServerCanvas &) = delete;
    ServerCanvas &operator=(const ServerCanvas &) = delete;

    void fill(const QRect &rect, const QColor &colour) override;
    void text(const TextRun &run, const QColor &colour, const QRect &clip) override;

private:
    struct Connection;
    Connection &connection_;
    quint32 picture_ = 0;
};

} // namespace glyphpainting
