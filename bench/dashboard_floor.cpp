// The least the machine can spend showing a drive on the dashboard: a program that serves the
// dashboard's socket, answers every frame as soon as it has read it, and for every packet sends
// the X server as many new pixels as the dashboard's repaint of a drive does (its median: 38,000
// pixels in 15 rectangles a packet), from an image made once, through the socket (no shared
// memory, so no round trip before the next frame). It parses nothing and draws nothing: what it
// and the X server spend is what any design pays to show a drive at that pace.
//
//   kavro-dashboard-floor [PIXELS] [RECTANGLES]     (38000, 15)
//
// Runs until killed.

#include "benchsystem.h"
#include "dashboardareas.h"
#include "endpoint.h"
#include "frame.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::optional<std::vector<QRect>> asked = dashboardAreasFromArguments(argc, argv);
    if (!asked)
        return 2;
    const std::vector<QRect> &areas = *asked;

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "kavro-dashboard-floor: no X server\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "kavro-dashboard-floor: the screen is not 24 bits deep\n");
        return 1;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      uint16_t(DashboardFloorWindow.width()),
                      uint16_t(DashboardFloorWindow.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    // The pixels of the largest rectangle, a shade that changes along each row.
    std::vector<uint32_t> image;
    for (const QRect &area : areas)
        image.resize(
            std::max(image.size(), std::size_t(area.width()) * std::size_t(area.height())));
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = 0x102030u + uint32_t(i % 97) * 0x010101u;

    std::string path;
    try {
        path = hostlink::endpointPath(hostlink::Program::Visual).toStdString();
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(stderr, "kavro-dashboard-floor: %s\n", error.what());
        return 1;
    }
    const int listener = bench::listenAt(path);
    if (listener < 0) {
        std::fprintf(stderr, "kavro-dashboard-floor: cannot listen at %s\n", path.c_str());
        return 1;
    }
    const QByteArray reply = hostlink::encodeFrame(hostlink::FrameKind::Reply, 1);
    std::vector<char> payload;
    int peer = -1;
    for (;;) {
        pollfd fds[] = {
            {listener, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}, {peer, POLLIN, 0}};
        if (::poll(fds, peer >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN) {
            if (const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                accepted >= 0) {
                if (peer >= 0)
                    ::close(peer);
                peer = accepted;
                continue;
            }
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c))
            return 1;
        if (peer < 0 || !(fds[2].revents & (POLLIN | POLLHUP)))
            continue;
        unsigned char header[hostlink::FrameHeaderSize];
        if (!bench::readFrame(peer, header, payload) ||
            ::write(peer, reply.constData(), std::size_t(reply.size())) != reply.size()) {
            ::close(peer);
            peer = -1;
            continue;
        }
        if (header[5] != quint8(hostlink::FrameKind::Packet))
            continue;
        for (const QRect &area : areas)
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(area.width()),
                          uint16_t(area.height()), int16_t(area.x()), int16_t(area.y()), 0, 24,
                          uint32_t(area.width() * area.height() * 4),
                          reinterpret_cast<const uint8_t *>(image.data()));
        xcb_flush(c);
    }
}
