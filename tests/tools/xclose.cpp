// Helper of the real-window suite: asks a window to close as a window manager does, with a
// WM_DELETE_WINDOW client message.
//
//   xclose <window id>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xclose <window id>\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    e.type = atom(c, "WM_PROTOCOLS");
    e.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&e));
    // Disconnecting right after a flush can lose the message on a busy machine. Waiting for the
    // server's answer to a request with a reply (the check makes that round trip) means the
    // message has been handled before the connection goes.
    xcb_generic_error_t* error = xcb_request_check(c, sent);
    const bool delivered = error == nullptr;
    std::free(error);
    xcb_disconnect(c);
    if (!delivered) std::fprintf(stderr, "xclose: no window %s\n", argv[1]);
    return delivered ? 0 : 1;
}
