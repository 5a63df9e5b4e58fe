// What the operator sees of the console right after a newcomer's start (a
// fresh HOME), read from the X server: the console's own window and the
// screen where it lies (XGetImage), not the GL read-back, which paints
// afresh. The first frame has to reach the window the user sees, on the
// window-manager display (openbox and a compositor) and on a plain Xvfb
// without either.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/cmd/PrivateXvfb.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"
#include "toolkit/image/Decode.h"

namespace fs = std::filesystem;
using cmdtest::Json;

namespace {

bool alike(toolkit::Color p, toolkit::Color q, int tol)
{
    return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}

// The share of the pixels of `a` that `b` has alike at the same place
// (within 8 in red, green and blue; none outside `b`).
double shareAlike(const toolkit::RgbaImage& a, const toolkit::RgbaImage& b)
{
    if (a.empty())
        return 0;
    long n = 0;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            n += alike(a.color(x, y), b.color(x, y), 8);
    return double(n) / (double(a.width) * double(a.height));
}

// The share of pixels of exactly the colour at the middle: 1 for a window
// left black or grey.
double shareUniform(const toolkit::RgbaImage& img)
{
    if (img.empty())
        return 1;
    const auto middle = img.color(img.width / 2, img.height / 2);
    long n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            n += alike(img.color(x, y), middle, 0);
    return double(n) / (double(img.width) * double(img.height));
}

struct Screen {
    const char* name;
    bool windowManager; // ST_WM_DISPLAY; else an Xvfb of the test's own
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

class ConsoleOnScreenE2E : public cmdtest::OfflineFixture, public ::testing::WithParamInterface<Screen> { };

TEST_P(ConsoleOnScreenE2E, FirstFrameShowsTheLoginPageOnTheScreen)
{
    std::unique_ptr<cmdtest::PrivateXvfb> own;
    if (!GetParam().windowManager) {
        own = std::make_unique<cmdtest::PrivateXvfb>();
        ASSERT_FALSE(own->display().empty()) << "Xvfb did not start";
        display = own->display();
    }
    auto child = start();
    ASSERT_TRUE(child);
    // As soon as the console's first frame is out; nothing is typed,
    // tapped or uncovered before the screen is read.
    ASSERT_TRUE(waitFirstFrame(*child));
    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    auto xid = x->findWindowByTitle(cmdtest::consoleTitle);
    ASSERT_TRUE(xid);
    auto window = x->windowImage(*xid);
    auto screen = x->screenImageOf(*xid);
    ASSERT_TRUE(window) << window.error().message();
    ASSERT_TRUE(screen) << screen.error().message();

    // What the console draws: its login page, painted afresh and read back.
    const auto texts = waitLoginPage(*child);
    ASSERT_FALSE(texts.empty());
    const fs::path png = home.path / "console.png";
    auto read = child->request({ { "cmd", "png" }, { "window", cmdtest::consoleTitle }, { "path", png.string() } });
    ASSERT_TRUE(read && read->value("ok", false)) << (read ? read->dump() : read.error().message());
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto drawn = toolkit::decodeImage(bytes);
    ASSERT_TRUE(drawn) << drawn.error().message();

    auto keep = [&](const toolkit::RgbaImage& img, const std::string& name) {
        const fs::path out = fs::current_path() / ("console_on_screen_" + std::string(GetParam().name) + "_" + name + ".png");
        (void)toolkit::writePng(img, out.string());
        return out.string();
    };
    const double windowAlike = shareAlike(*window, *drawn), screenAlike = shareAlike(*screen, *drawn);
    RecordProperty("window_alike", std::to_string(windowAlike));
    RecordProperty("screen_alike", std::to_string(screenAlike));
    EXPECT_EQ(window->width, drawn->width);
    EXPECT_EQ(window->height, drawn->height);
    EXPECT_LT(shareUniform(*window), 0.9) << "the window holds one colour: " << keep(*window, "window");
    // A caret may blink between the two reads: nearly every pixel, not all.
    EXPECT_GT(windowAlike, 0.97)
        << "the window's pixels: " << keep(*window, "window") << ", drawn: " << keep(*drawn, "drawn");
    EXPECT_GT(screenAlike, 0.97)
        << "the screen there: " << keep(*screen, "screen") << ", drawn: " << keep(*drawn, "drawn");
    quit(*child);
}

INSTANTIATE_TEST_SUITE_P(Screens, ConsoleOnScreenE2E,
    ::testing::Values(Screen { "window_manager", true }, Screen { "plain_xvfb", false }),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

} // namespace
