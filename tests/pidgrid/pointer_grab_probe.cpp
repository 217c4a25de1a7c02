// Prints "free" when this client can grab the pointer of the X server named by DISPLAY, and
// "grabbed" when another client holds it: a drag under way holds an active pointer grab.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "pointer_grab_probe: cannot connect to the X server\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    int status = 2;
    if (!reply) {
        std::fprintf(stderr, "pointer_grab_probe: no reply to the grab\n");
    } else if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
        std::puts("free");
        status = 0;
    } else if (reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED) {
        std::puts("grabbed");
        status = 0;
    } else {
        std::printf("grab status %d\n", int(reply->status));
    }
    std::free(reply);
    xcb_disconnect(connection);
    return status;
}
