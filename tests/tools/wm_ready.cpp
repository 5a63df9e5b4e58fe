// Exits 0 once the X display of $DISPLAY has a window manager (the root
// names its check window in _NET_SUPPORTING_WM_CHECK) and a compositing
// manager (_NET_WM_CM_S<screen> has an owner); 1 when they are not there
// after the number of tenths of a second given as the argument (default 50).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const std::string& name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

bool hasWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_atom_t check)
{
    auto cookie = xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    bool has = r && r->format == 32 && xcb_get_property_value_length(r) == 4
        && *static_cast<std::uint32_t*>(xcb_get_property_value(r)) != 0;
    std::free(r);
    return has;
}

bool hasCompositor(xcb_connection_t* c, xcb_atom_t selection)
{
    auto cookie = xcb_get_selection_owner(c, selection);
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, cookie, nullptr);
    bool has = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    return has;
}

} // namespace

int main(int argc, char** argv)
{
    int tenths = argc > 1 ? std::atoi(argv[1]) : 50;
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "wm_ready: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo && it.rem; ++i)
        xcb_screen_next(&it);
    xcb_window_t root = it.data->root;
    xcb_atom_t check = intern(c, "_NET_SUPPORTING_WM_CHECK");
    xcb_atom_t cm = intern(c, "_NET_WM_CM_S" + std::to_string(screenNo));
    for (int i = 0; i <= tenths; ++i) {
        if (hasWindowManager(c, root, check) && hasCompositor(c, cm)) {
            xcb_disconnect(c);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    xcb_disconnect(c);
    std::fprintf(stderr, "wm_ready: no window manager or no compositing manager\n");
    return 1;
}
