// A window manager that never shows a window: it takes the display's
// redirection of map requests, as every window manager does, and answers
// none of them, as a desktop does for a window started on another workspace.
// Size and place requests are granted. Prints "ready" once it holds the
// redirection, and then a line for each map request withheld.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(connection, xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &events))) {
        std::free(error);
        return 2; // another window manager runs
    }
    std::puts("ready");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        switch (event->response_type & 0x7F) {
        case XCB_MAP_REQUEST:
            std::puts("map request withheld");
            std::fflush(stdout);
            break;
        case XCB_CONFIGURE_REQUEST: {
            const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(event);
            std::uint32_t values[7];
            int count = 0;
            const std::uint16_t mask = request->value_mask;
            if (mask & XCB_CONFIG_WINDOW_X)
                values[count++] = std::uint32_t(request->x);
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[count++] = std::uint32_t(request->y);
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values[count++] = request->width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[count++] = request->height;
            if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                values[count++] = request->border_width;
            if (mask & XCB_CONFIG_WINDOW_SIBLING)
                values[count++] = request->sibling;
            if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
                values[count++] = request->stack_mode;
            xcb_configure_window(connection, request->window, mask, values);
            xcb_flush(connection);
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    return 0;
}
