#include "pointerconfinement.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace pidgrid {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool corePointerGrab(xcb_connection_t *connection, xcb_window_t window)
{
    // Owner events: the program's windows keep receiving the pointer events as before.
    const ReplyPtr<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 1, window,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, window, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void xi2PointerGrab(xcb_connection_t *connection, xcb_window_t window, xcb_input_device_id_t device)
{
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                          XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION |
                          XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE;
    std::free(xcb_input_xi_grab_device_reply(
        connection,
        xcb_input_xi_grab_device(connection, window, XCB_CURRENT_TIME, XCB_NONE, device,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 1, 1,
                                 &mask),
        nullptr));
}

} // namespace

PointerConfinement::~PointerConfinement()
{
    release();
}

// Only a core pointer grab can confine the pointer, and the X server lets it take over only a
// core grab. A drag holds the pointer with an XInput 2 grab (the toolkit's, or the one a
// button press gives): the program lets go of its own XInput 2 grab first, and takes one back
// should the confining grab fail, so that the drag keeps receiving the pointer.
bool PointerConfinement::confine(QWidget &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.isVisible())
        return false;
    const auto id = xcb_window_t(window.winId());

    const ReplyPtr<xcb_input_xi_get_client_pointer_reply_t> pointer(
        xcb_input_xi_get_client_pointer_reply(
            connection, xcb_input_xi_get_client_pointer(connection, XCB_NONE), nullptr));
    if (!pointer)
        return false;
    const auto device = xcb_input_device_id_t(pointer->deviceid);

    xcb_input_xi_ungrab_device(connection, XCB_CURRENT_TIME, device);
    active_ = corePointerGrab(connection, id);
    if (!active_)
        xi2PointerGrab(connection, id, device);
    return active_;
}

void PointerConfinement::release() noexcept
{
    if (!active_)
        return;
    active_ = false;
    if (xcb_connection_t *connection = x11Connection()) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

} // namespace pidgrid
