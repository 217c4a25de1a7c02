// The least the X server and a program can spend on WINDOWS value windows that show a new
// number RATE times a second: plain xcb windows at the grid's cascade places, each drawn by the
// server (RENDER fills, and glyphs uploaded once and composited there), one flush per tick. A
// new number fills the number's box and draws it; with --flips the colour changes with every
// tick and the whole window is drawn. Qt only rasterises the glyphs, once, offscreen.
//
//   kavro-xcb-floor [WINDOWS] [RATE] [--flips]     (60 windows, 20 Hz)
//
// Runs until killed; prints "shown" once every window is mapped and has been drawn.

#include "cascade.h"
#include "servercanvas.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr QSize WindowSize(174, 150);
const QRect TitleBox(0, 0, 172, 24);
const QRect ValueBox(0, 30, 172, 115);

QFont pixelFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

struct FloorWindow
{
    xcb_window_t id = 0;
    std::unique_ptr<glyphpainting::ServerCanvas> canvas;
    glyphpainting::TextRun title;
};

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool flips = argc > 3 && QByteArray(argv[3]) == "--flips";
    if (count <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: kavro-xcb-floor [WINDOWS] [RATE] [--flips]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto &titleGlyphs = glyphpainting::GlyphCache::forFont(pixelFont("Sans", 20));
    auto &valueGlyphs = glyphpainting::GlyphCache::forFont(pixelFont("Sans", 20));

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "kavro-xcb-floor: no X server\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::vector<QPoint> places =
        cascadePlaces(count, WindowSize, QSize(screen->width_in_pixels, screen->height_in_pixels));

    std::vector<FloorWindow> windows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FloorWindow &window = windows[size_t(i)];
        window.id = xcb_generate_id(c);
        const quint32 values[] = {XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window.id, screen->root,
                          qint16(places[size_t(i)].x()), qint16(places[size_t(i)].y()),
                          quint16(WindowSize.width()), quint16(WindowSize.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          values);
        window.canvas =
            std::make_unique<glyphpainting::ServerCanvas>(c, window.id, screen->root_visual);
        window.title = titleGlyphs.centred(QStringLiteral("Bench value %1").arg(i + 1), TitleBox);
        xcb_map_window(c, window.id);
    }
    xcb_flush(c);

    const QColor good(0x80, 0xff, 0x80), bad(0xff, 0x80, 0x80), ink(Qt::black);
    const auto drawWhole = [&](FloorWindow &window, const QColor &background,
                               const glyphpainting::TextRun &value) {
        window.canvas->fill(QRect(QPoint(0, 0), WindowSize), background);
        window.canvas->text(window.title, ink, TitleBox);
        window.canvas->text(value, ink, ValueBox);
    };

    const auto interval = std::chrono::microseconds(1000000 / rate);
    auto next = std::chrono::steady_clock::now();
    int exposed = 0;
    bool announced = false;
    for (int frame = 0;; ++frame) {
        const QColor background = flips && frame % 2 ? bad : good;
        const QString text =
            QString::number((frame % 2 ? -1.0 : 1.0) * (frame % 1000) / 100.0, 'f', 2);
        const glyphpainting::TextRun value = valueGlyphs.centred(text, ValueBox);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_EXPOSE) {
                const auto *expose = reinterpret_cast<xcb_expose_event_t *>(event);
                for (FloorWindow &window : windows) {
                    if (window.id == expose->window && expose->count == 0) {
                        drawWhole(window, background, value);
                        ++exposed;
                    }
                }
            }
            std::free(event);
        }
        for (FloorWindow &window : windows) {
            if (flips) {
                drawWhole(window, background, value);
            } else {
                window.canvas->fill(ValueBox, background);
                window.canvas->text(value, ink, ValueBox);
            }
        }
        xcb_flush(c);
        if (!announced && exposed >= count) {
            announced = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
        if (xcb_connection_has_error(c))
            return 1;
        next += interval;
        std::this_thread::sleep_until(next);
    }
}
