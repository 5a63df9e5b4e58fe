/*
 * Checks against a live X server that windowPids names this process only once it owns a window
 * that is both mapped and titled. Each Window holds its own connection, so windows opened earlier
 * in the test stay up while later counts are taken.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "internal/platform/Processes.h"

namespace platform {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server create the atom when no client has interned the name yet.
    auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!r)
        return XCB_ATOM_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

// One top-level window of this process, with a title and _NET_WM_PID.
struct Window {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t w = 0;
    Window(bool titled, bool mapped)
    {
        // xcb_connect returns an object even when it fails, so the error state is what has to be
        // tested.
        if (xcb_connection_has_error(c))
            throw std::runtime_error("cannot connect to the X server");
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            s->root_visual, 0, nullptr);
        if (titled)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 4, "test");
        std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (mapped)
            xcb_map_window(c, w);
        // Requests are buffered, so without this round trip another connection could look before
        // the window exists.
        xcb_aux_sync();
    }
    // The focus reply itself is thrown away. It arrives only after the server has handled every
    // earlier request on this connection.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    ~Window() { xcb_disconnect(c); }
};

int count(const std::vector<int>& pids, int pid) { return static_cast<int>(std::count(pids.begin(), pids.end(), pid)); }

TEST(X11Windows, VisibleTitledWindowsNameTheirProcess)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto procs = newLinuxProcesses(core::Environment::fromProcess());
    const int self = ::getpid();
    EXPECT_EQ(count(procs->windowPids(), self), 0);
    Window untitled(false, true);
    Window hidden(true, false);
    EXPECT_EQ(count(procs->windowPids(), self), 0);
    Window shown(true, true);
    // Three windows carry this pid by now, and just the mapped, titled one counts.
    EXPECT_EQ(count(procs->windowPids(), self), 1);
}

} // namespace
} // namespace platform
