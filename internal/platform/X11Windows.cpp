/*
 * Opens a connection of its own to the named display, gathers candidate windows, filters them and
 * collects the process id each one declares. Candidates come from the window manager's client
 * list, or from the root's children when that list is empty. Atoms are looked up once and shared
 * by the filters. A failed request counts as a missing property, so a caller gets a shorter or
 * empty list, never an error. Replies are heap blocks that each helper frees before it returns.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The process ids behind the visible top-level application windows of the X
// display. XCB rather than Xlib: a window that vanishes between the listing
// and a property read gives an error reply here, not a call into the
// process-wide Xlib error handler that the GUI toolkit owns.
namespace platform {

namespace {

// Serves both as the default property length, in 32-bit units, and as the cap on windows examined.
constexpr std::size_t kMaxWindows = 4096;

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    // The 1 asks for an existing atom only: a name unknown to the server gives XCB_ATOM_NONE,
    // which the property readers take as "not set".
    auto cookie = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

struct Atoms {
    xcb_atom_t clientList, pid, type, typeNormal, typeDialog, state, skipTaskbar, netName;
};

// Empty when the property is missing, has another type or is not in 32-bit units. Items beyond
// maxLen are cut off silently.
std::vector<std::uint32_t> propertyCards(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
    std::uint32_t maxLen = kMaxWindows)
{
    std::vector<std::uint32_t> out;
    if (prop == XCB_ATOM_NONE)
        return out;
    auto cookie = xcb_get_property(c, 0, w, prop, type, 0, maxLen);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    if (r && r->format == 32) {
        auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r));
        // The length is in bytes: 12 bytes are 3 items.
        int n = xcb_get_property_value_length(r) / 4;
        out.assign(v, v + n);
    }
    std::free(r);
    return out;
}

bool hasText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop)
{
    if (prop == XCB_ATOM_NONE)
        return false;
    // Any type will do, since titles come in several encodings and only a non-zero length matters.
    auto cookie = xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    bool has = r && xcb_get_property_value_length(r) > 0;
    std::free(r);
    return has;
}

bool isAppWindow(xcb_connection_t* c, xcb_window_t w, const Atoms& a, bool managed)
{
    if (!managed) {
        // Without a window manager only mapped windows are on screen.
        auto cookie = xcb_get_window_attributes(c, w);
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, cookie, nullptr);
        bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE && !r->override_redirect;
        std::free(r);
        if (!viewable)
            return false;
    }
    // An owned window (a dialog of another window) is not an application.
    auto owner = propertyCards(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    if (!owner.empty() && owner[0] != 0)
        return false;
    // Tool windows, docks, menus and the like.
    auto types = propertyCards(c, w, a.type, XCB_ATOM_ATOM, 16);
    // Only the first listed type decides; a window without one passes.
    if (!types.empty() && types[0] != a.typeNormal && types[0] != a.typeDialog)
        return false;
    for (auto s : propertyCards(c, w, a.state, XCB_ATOM_ATOM, 32)) {
        // An unknown skipTaskbar atom is XCB_ATOM_NONE, and must not match a zero entry in the
        // list.
        if (s == a.skipTaskbar && s != XCB_ATOM_NONE)
            return false;
    }
    return hasText(c, w, a.netName) || hasText(c, w, XCB_ATOM_WM_NAME);
}

} // namespace

std::vector<int> x11AppWindowPids(const std::string& display)
{
    std::vector<int> pids;
    if (display.empty())
        return pids;
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screenNo);
    // xcb_connect reports failure through the connection's error state, and even a failed
    // connection has to be released.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return pids;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Display ":0.1" gives screenNo 1, so one step; rem reaches 0 if there are too few screens.
    for (int i = 0; i < screenNo && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return pids;
    }
    xcb_window_t root = it.data->root;
    // Filled by position: keep this order the same as the fields of Atoms.
    Atoms a {
        intern(c, "_NET_CLIENT_LIST"),
        intern(c, "_NET_WM_PID"),
        intern(c, "_NET_WM_WINDOW_TYPE"),
        intern(c, "_NET_WM_WINDOW_TYPE_NORMAL"),
        intern(c, "_NET_WM_WINDOW_TYPE_DIALOG"),
        intern(c, "_NET_WM_STATE"),
        intern(c, "_NET_WM_STATE_SKIP_TASKBAR"),
        intern(c, "_NET_WM_NAME"),
    };

    std::vector<xcb_window_t> windows;
    bool managed = false;
    auto list = propertyCards(c, root, a.clientList, XCB_ATOM_WINDOW);
    if (!list.empty()) {
        // A window manager lists its application windows, minimised ones too.
        managed = true;
        windows.assign(list.begin(), list.end());
    } else {
        auto cookie = xcb_query_tree(c, root);
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, cookie, nullptr);
        if (r) {
            auto* ch = xcb_query_tree_children(r);
            windows.assign(ch, ch + xcb_query_tree_children_length(r));
        }
        std::free(r);
    }
    // Only the root's children can exceed this; the client list was already cut when read.
    if (windows.size() > kMaxWindows)
        windows.resize(kMaxWindows);

    for (auto w : windows) {
        if (!isAppWindow(c, w, a, managed))
            continue;
        auto pid = propertyCards(c, w, a.pid, XCB_ATOM_CARDINAL, 1);
        if (pid.empty() || pid[0] == 0)
            continue;
        // A process with two qualifying windows appears twice.
        pids.push_back(static_cast<int>(pid[0]));
    }
    xcb_disconnect(c);
    return pids;
}

} // namespace platform
