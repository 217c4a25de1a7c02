// What Qt itself costs the dashboard: the dashboard's own server answering every packet on its
// socket, and one window that repaints, once the answer has gone, the areas a drive repaints
// (as kavro-dashboard-floor sends them) from an image made once. It parses nothing and draws no
// instrument. In kavro-dashboard-qt-floor the window is a QWindow painting its QBackingStore
// itself: what it spends beyond kavro-dashboard-floor is Qt's event loop, socket notifier,
// painter and backing store. In kavro-dashboard-widget-floor (built with FLOOR_WIDGETS) it is a
// QWidget with a child widget for each area, each asked to repaint, as the dashboard's
// instruments are: Qt's repaint manager comes on top. In kavro-dashboard-server-floor (built with
// FLOOR_SERVER) it is a QWindow without a backing store whose areas go to the X server as
// PutImage requests on Qt's own connection, as the grid's value windows draw: Qt's event loop
// and socket without its painting.
//
// Runs until killed. As kavro-dashboard-floor, it takes how many pixels in how many rectangles a
// packet repaints: kavro-dashboard-qt-floor [PIXELS] [RECTANGLES].

#include "dashboardareas.h"
#include "server.h"

#include <QApplication>
#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

QImage shadedImage()
{
    QImage image(DashboardFloorWindow, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient shade(0, 0, image.width(), image.height());
    shade.setColorAt(0, QColor(16, 32, 48));
    shade.setColorAt(1, QColor(120, 140, 160));
    painter.fillRect(image.rect(), shade);
    return image;
}

// Calls paint once the event loop is idle again after a packet, after its answer has gone.
class AfterAnswer : public QObject
{
public:
    explicit AfterAnswer(std::function<void()> paint)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, std::move(paint));
    }
    void packetCame()
    {
        if (!timer_.isActive())
            timer_.start(0);
    }

private:
    QTimer timer_;
};

class FloorWindow : public QWindow
{
public:
    explicit FloorWindow(const std::vector<QRect> &areas) : store_(this), image_(shadedImage())
    {
        for (const QRect &area : areas)
            areas_ += area;
        resize(DashboardFloorWindow);
    }

    void repaintAreas() { repaint(areas_); }

protected:
    void exposeEvent(QExposeEvent *) override
    {
        if (!isExposed())
            return;
        store_.resize(size());
        repaint(QRegion(QRect(QPoint(0, 0), size())));
    }

private:
    void repaint(const QRegion &region)
    {
        store_.beginPaint(region);
        {
            QPainter painter(store_.paintDevice());
            for (const QRect &rect : region)
                painter.drawImage(rect.topLeft(), image_, rect);
        }
        store_.endPaint();
        store_.flush(region);
    }

    QBackingStore store_;
    QImage image_;
    QRegion areas_;
};

class AreaWidget : public QWidget
{
public:
    AreaWidget(const QImage &image, const QRect &area, QWidget *parent)
        : QWidget(parent), image_(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(area);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (const QRect &rect : event->region())
            painter.drawImage(rect.topLeft(), image_, rect.translated(pos()));
    }

private:
    const QImage &image_;
};

class FloorWidget : public QWidget
{
public:
    explicit FloorWidget(const std::vector<QRect> &areas) : image_(shadedImage())
    {
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);
        for (const QRect &area : areas)
            new AreaWidget(image_, area, this);
        resize(DashboardFloorWindow);
    }

    void repaintAreas()
    {
        // Its children are the areas and nothing else.
        for (QObject *area : children())
            static_cast<QWidget *>(area)->update();
    }

private:
    QImage image_;
};

class ServerWindow : public QWindow
{
public:
    explicit ServerWindow(const std::vector<QRect> &areas) : areas_(areas)
    {
        const QImage image = shadedImage();
        for (const QRect &area : areas_) {
            const QImage part = image.copy(area);
            pixels_.emplace_back(part.constBits(), part.constBits() + part.sizeInBytes());
        }
        resize(DashboardFloorWindow);
        create();
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (connection_) {
            gc_ = xcb_generate_id(connection_);
            xcb_create_gc(connection_, gc_, xcb_window_t(winId()), 0, nullptr);
        }
    }

    // Without an X server under Qt there is nothing to measure.
    bool onX11() const { return connection_ != nullptr; }

    void repaintAreas()
    {
        if (!isExposed())
            return;
        for (std::size_t i = 0; i < areas_.size(); ++i) {
            const QRect &area = areas_[i];
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(winId()), gc_,
                          uint16_t(area.width()), uint16_t(area.height()), int16_t(area.x()),
                          int16_t(area.y()), 0, 24, uint32_t(pixels_[i].size()), pixels_[i].data());
        }
        xcb_flush(connection_);
    }

private:
    std::vector<QRect> areas_;
    std::vector<std::vector<uchar>> pixels_;
    xcb_connection_t *connection_ = nullptr;
    xcb_gcontext_t gc_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<std::vector<QRect>> areas = dashboardAreasFromArguments(argc, argv);
    if (!areas)
        return 2;
#if defined(FLOOR_WIDGETS)
    FloorWidget window(*areas);
#elif defined(FLOOR_SERVER)
    ServerWindow window(*areas);
    if (!window.onX11()) {
        std::fprintf(stderr, "%s: Qt is not on an X server\n", argv[0]);
        return 1;
    }
#else
    FloorWindow window(*areas);
#endif
    window.show();
    AfterAnswer after([&window] { window.repaintAreas(); });

    hostlink::Server server;
    server.setPacketHandler([&after](const hostlink::HostPacket &) {
        after.packetCame();
        return 1;
    });
    server.setMessageHandler([](quint32, QByteArrayView) { return 1; });
    try {
        server.listen(hostlink::Program::Visual);
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return app.exec();
}
