// A request the X server refuses is logged through the toolkit's log, with
// the error and the request named as Xlib's own handler names them, and the
// program goes on: its other windows still paint and reach the screen. The
// handler is the driver's from its start, and GLFW's calls, which set one
// of their own around requests that expect an error, put it back.
#include "tests/toolkit/ResizeModel.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using resizemodel::ModelWindow;
using toolkit::test::TestDriver;

std::string hex(unsigned long v)
{
    char s[32];
    std::snprintf(s, sizeof s, "0x%lx", v);
    return s;
}

// Asks the server to copy out of a shared-memory image from beyond its
// right edge, as a copy from buffers smaller than the frame would.
void putImageBeyondItsEdge(Display* dpy, ::Window target)
{
    XShmSegmentInfo info {};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), unsigned(DefaultDepth(dpy, DefaultScreen(dpy))),
        ZPixmap, nullptr, &info, 16, 16);
    ASSERT_NE(img, nullptr);
    info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height), IPC_CREAT | 0600);
    ASSERT_GE(info.shmid, 0);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    ASSERT_TRUE(XShmAttach(dpy, &info));
    XSync(dpy, False);
    GC gc = XCreateGC(dpy, target, 0, nullptr);
    XShmPutImage(dpy, target, gc, img, 8, 0, 0, 0, 16, 16, False);
    XSync(dpy, False);
    XFreeGC(dpy, gc);
    XShmDetach(dpy, &info);
    XSync(dpy, False);
    XDestroyImage(img);
    shmdt(info.shmaddr);
    shmctl(info.shmid, IPC_RMID, nullptr);
}

TEST(ProtocolError, IsLoggedAndTheProgramGoesOn)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = TestDriver::instance();
    Display* dpy = glfwGetX11Display();
    ModelWindow stays("stays", true, { 20, 60, 120, 255 }, { 240, 200, 10, 255 });
    ASSERT_TRUE(toolkittest::settleFrames([&] { return stays.settled(); }));
    const struct {
        const char* name;
        std::function<void(::Window gone)> request;
        const char* error;
        const char* requestName;
        bool onGone;
    } cases[] = {
        { "a window that is gone is mapped",
            [&](::Window gone) {
                XMapWindow(dpy, gone);
                XSync(dpy, False);
            },
            "BadWindow", "X_MapWindow", true },
        { "a shared-memory image is read beyond its edge",
            [&](::Window) { putImageBeyondItsEdge(dpy, DefaultRootWindow(dpy)); }, "BadValue", "MIT-SHM.X_ShmPutImage",
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.onGone && !XShmQueryExtension(dpy))
            continue;
        resizemodel::LogLines log;
        // A window of the toolkit's, closed: its X id names nothing now.
        auto gone = std::make_unique<ModelWindow>("gone", false, toolkit::Color { 0, 0, 0, 255 }, toolkit::Color { 0, 0, 0, 255 }, 700);
        d.runFrames(1);
        const ::Window goneId = gone->xid();
        gone.reset();
        d.runFrames(1);
        ASSERT_NO_FATAL_FAILURE(c.request(goneId));
        const auto lines = log.with(resizemodel::kRefused);
        ASSERT_EQ(lines.size(), 1u) << "one line for the one refused request";
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.requestName), std::string::npos) << lines[0];
        if (c.onGone) {
            EXPECT_NE(lines[0].find(hex(goneId)), std::string::npos) << lines[0];
        }
        // The program goes on: the other window's next frame reaches the
        // screen, in part.
        stays.marker->fillColor = c.onGone ? toolkit::Color { 200, 30, 30, 255 } : toolkit::Color { 30, 200, 30, 255 };
        stays.marker->refresh();
        ASSERT_TRUE(toolkittest::settleFrames([&] { return stays.settled(); }));
        EXPECT_EQ(stays.screenDiffers(), "");
        EXPECT_EQ(log.with(resizemodel::kRefused).size(), 1u);
    }
}

} // namespace
