#pragma once

#include "facecanvas.h"

#include <QImage>
#include <QRegion>
#include <QtGlobal>

#include <span>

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

    // An image the server keeps for the canvas's window, uploaded once and then only
    // composited: a cached face costs a copy inside the server at every paint.
    class Image
    {
    public:
        Image() = default;
        ~Image();
        Image(Image &&other) noexcept;
        Image &operator=(Image &&other) noexcept;
        bool isNull() const { return picture_ == 0; }
        QSize size() const { return size_; }

    private:
        friend class ServerCanvas;
        void release();
        xcb_connection_t *connection_ = nullptr;
        quint32 pixmap_ = 0;
        quint32 picture_ = 0;
        QSize size_;
    };

    // The image's pixels with their alpha (converted to premultiplied ARGB); a null image where
    // the server has no format for them.
    Image upload(const QImage &image);
    // The source part of image replaces what lies at to.
    void copy(const Image &image, const QRect &source, const QPoint &to);
    // The whole image is blended over what lies at to.
    void blend(const Image &image, const QPoint &to);
    // Triangles of three corners each, smoothed at their edges and blended in colour as one
    // shape: where two share an edge, the edge leaves no seam.
    void triangles(std::span<const QPointF> corners, const QColor &colour);
    // Nothing is drawn outside region from now on; an empty region lifts the limit.
    void setClip(const QRegion &region);

private:
    struct Connection;
    Connection &connection_;
    quint32 window_ = 0;
    quint32 picture_ = 0;
};

} // namespace glyphpainting
