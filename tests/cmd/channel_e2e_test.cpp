// The test control channel and the child-program harness, end to end: a
// probe program started as a child on the window-manager display (openbox
// and a compositor, ST_WM_DISPLAY from scripts/test), driven through the
// channel and through Xlib as a desktop user would.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"
#include "internal/core/Files.h"
#include "toolkit/image/Decode.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::hasText;
using cmdtest::windowIn;

namespace {

core::Result<toolkit::RgbaImage> decodePng(const fs::path& p)
{
    return toolkit::decodeImage(TRY(core::readFile(p)));
}

constexpr const char* kChannelTitle = "通道测试";

class ChannelE2E : public cmdtest::ProgramFixture {
protected:
    std::unique_ptr<cmdtest::ChildProgram> startProbe() { return start({ .program = CHANNEL_PROBE_APP }); }
};

TEST_F(ChannelE2E, DrivenThroughTheChannelThenMovedAndClosedFromTheDesktop)
{
    auto child = startProbe();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitShown(*child, kChannelTitle));

    const Json texts { { "cmd", "texts" }, { "window", kChannelTitle } };
    auto r = child->request(texts);
    ASSERT_TRUE(r);
    EXPECT_TRUE(hasText(*r, "等待")) << r->dump();
    EXPECT_TRUE(hasText(*r, "按我")) << r->dump();

    // tap, type, pick: each reply comes after the action ran on the UI thread.
    r = child->request({ { "cmd", "tap" }, { "window", kChannelTitle }, { "caption", "按我" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    EXPECT_TRUE(hasText(*child->request(texts), "已按 1"));

    r = child->request({ { "cmd", "type" }, { "window", kChannelTitle }, { "placeholder", "输入" }, { "text", "你好" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    EXPECT_TRUE(hasText(*child->request(texts), "输入：你好"));

    r = child->request({ { "cmd", "pick" }, { "window", kChannelTitle }, { "caption", "英语" }, { "option", "日语" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    EXPECT_TRUE(hasText(*child->request(texts), "语言：日语"));

    // Below the fold: a tap reaches the button only once it is revealed; a
    // radio option is scrolled into view and tapped by its label.
    r = child->request({ { "cmd", "tap" }, { "window", kChannelTitle }, { "caption", "底部" } });
    ASSERT_TRUE(r);
    EXPECT_FALSE(hasText(*child->request(texts), "已按底部")) << "nothing is under the pointer below the fold";
    r = child->request({ { "cmd", "reveal" }, { "window", kChannelTitle }, { "caption", "底部" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    r = child->request({ { "cmd", "tap" }, { "window", kChannelTitle }, { "caption", "底部" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    EXPECT_TRUE(hasText(*child->request(texts), "已按底部"));
    r = child->request({ { "cmd", "choose" }, { "window", kChannelTitle }, { "option", "快" } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    EXPECT_TRUE(hasText(*child->request(texts), "速度：快"));

    // Failures are replies, not hangs.
    const std::pair<Json, std::string> bad[] = {
        { { { "cmd", "tap" }, { "window", kChannelTitle }, { "caption", "没有" } }, "no control \"没有\"" },
        { { { "cmd", "tap" }, { "window", "别的窗口" }, { "caption", "按我" } }, "no window \"别的窗口\"" },
        { { { "cmd", "pick" }, { "window", kChannelTitle }, { "caption", "日语" }, { "option", "德语" } }, "no option \"德语\"" },
        { { { "cmd", "reveal" }, { "window", kChannelTitle }, { "caption", "没有" } }, "no control \"没有\"" },
        { { { "cmd", "reveal" }, { "window", kChannelTitle }, { "placeholder", "没有" } }, "no entry \"没有\"" },
        { { { "cmd", "choose" }, { "window", kChannelTitle }, { "option", "中速" } }, "no radio option \"中速\"" },
        { { { "cmd", "wheel" }, { "window", kChannelTitle }, { "steps", "many" } }, "wheel needs whole steps" },
        { { { "cmd", "fly" } }, "unknown command \"fly\"" },
    };
    for (const auto& [req, error] : bad) {
        r = child->request(req);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->value("ok", true)) << req.dump();
        EXPECT_EQ(r->value("error", ""), error) << req.dump();
    }

    // The window's own pixels, then the whole screen, as PNGs.
    const fs::path windowPng = home.path / "window.png";
    r = child->request({ { "cmd", "png" }, { "window", kChannelTitle }, { "path", windowPng.string() } });
    ASSERT_TRUE(r && r->value("ok", false)) << r->dump();
    auto decoded = decodePng(windowPng);
    ASSERT_TRUE(decoded);
    EXPECT_GT(decoded->width, 0);

    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    auto xid = x->findWindowByTitle(kChannelTitle);
    ASSERT_TRUE(xid);
    // The toolkit's windows keep their client position (static gravity):
    // the client lands where asked, its frame just above and left of it,
    // and the program sees the frame's corner.
    x->moveWindow(*xid, 200, 150);
    r = child->requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        auto w = windowIn(j, kChannelTitle);
        return w && x->rootPosition(*xid) == std::pair { 200, 150 } && w->value("x", -1) <= 200
            && w->value("x", -1) >= 150 && w->value("y", -1) <= 150 && w->value("y", -1) >= 70;
    });
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    const fs::path screenPng = fs::current_path() / "channel_e2e_screen.png";
    ASSERT_TRUE(x->grabScreenPng(screenPng.string()));
    RecordProperty("screen_png", screenPng.string());
    auto screen = decodePng(screenPng);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 1920);

    x->sendDeleteWindow(*xid);
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(*child));
    EXPECT_NE(child->log().find("channel_probe_app: closed"), std::string::npos) << child->log();
}

// The swaps a window made lately, on the steady clock this process reads:
// oldest first, a repaint adds one later than all before it, and "since_ms"
// keeps only the newer ones.
TEST_F(ChannelE2E, RecentSwapsFollowTheWindowsPaints)
{
    auto child = startProbe();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitShown(*child, kChannelTitle));
    const Json ask { { "cmd", "recent_swaps_ms" }, { "window", kChannelTitle } };
    auto swapsOf = [](const Json& reply) {
        std::vector<double> out;
        for (const auto& w : reply.value("windows", Json::array()))
            for (const auto& t : w.value("swaps_ms", Json::array()))
                out.push_back(t.get<double>());
        return out;
    };
    auto before = child->request(ask);
    ASSERT_TRUE(before && before->value("ok", false)) << (before ? before->dump() : "");
    const auto first = swapsOf(*before);
    ASSERT_FALSE(first.empty()) << before->dump();
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_LE(first.back(), (*before)["now_ms"].get<double>());

    ASSERT_TRUE(child->request({ { "cmd", "tap" }, { "window", kChannelTitle }, { "caption", "按我" } }));
    Json since = ask;
    since["since_ms"] = first.back();
    auto later = child->requestUntil(since, [&](const Json& j) { return !swapsOf(j).empty(); });
    ASSERT_TRUE(later) << later.error().message();
    for (double t : swapsOf(*later))
        EXPECT_GT(t, first.back());

    const struct {
        Json request;
        const char* error;
    } faults[] = {
        { { { "cmd", "recent_swaps_ms" }, { "window", "别的窗口" } }, "no window \"别的窗口\"" },
        { { { "cmd", "recent_swaps_ms" }, { "since_ms", "soon" } }, "since_ms must be a number" },
    };
    for (const auto& f : faults) {
        auto r = child->request(f.request);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->value("ok", true)) << r->dump();
        EXPECT_EQ(r->value("error", ""), f.error);
    }
    quit(*child);
}

TEST_F(ChannelE2E, QuitEndsTheProgram)
{
    auto child = startProbe();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitShown(*child, kChannelTitle));
    quit(*child);
}

} // namespace
