// The subtitle windows through the whole program, as a child on the
// window-manager display driven through the test control channel: the
// projection toggle shows the speaker window; with transparency on its
// background is painted in the colour key; after "保存位置" the next start
// opens it at the stored rectangle.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ChildProgram.h"
#include "tests/cmd/Replies.h"
#include "toolkit/image/Decode.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::windowIn;

namespace {

constexpr const char* kConsole = "沐澜声 - 主控制台";
constexpr const char* kSpeaker = "原文窗口（流式）";

bool hasText(const Json& reply, const std::string& text)
{
    if (!reply.value("ok", false) || !reply.contains("texts"))
        return false;
    const auto& t = reply["texts"];
    return std::find(t.begin(), t.end(), text) != t.end();
}

class DisplayE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto wm = cmdtest::windowManagerDisplay();
        if (!wm)
            GTEST_SKIP() << wm.error().message();
        display = *wm;
        fs::create_directories(home.path / ".simulTalk");
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(home.path / ".simulTalk" / n) << R"({"enabled": false})";
    }

    std::unique_ptr<cmdtest::ChildProgram> start()
    {
        cmdtest::ChildOptions o { .program = SIMULTALK_PROGRAM, .home = home.path, .display = display };
        o.env = { { "SIMULTALK_DIAG", "0" }, { "DASHSCOPE_API_KEY", "" }, { "QWEN_ASR_API_KEY", "" },
            { "AZURE_SPEECH_KEY", "" }, { "AZURE_SPEECH_REGION", "" }, { "AZURE_SPEECH_ENDPOINT", "" } };
        auto child = cmdtest::ChildProgram::start(o);
        EXPECT_TRUE(child) << (child ? "" : child.error().message());
        if (!child)
            return nullptr;
        auto signedIn = (*child)->requestUntil({ { "cmd", "texts" }, { "window", kConsole } },
            [](const Json& j) { return hasText(j, "开始翻译") && !hasText(j, "正在登录…"); });
        EXPECT_TRUE(signedIn) << (signedIn ? "" : signedIn.error().message()) << "\n" << (*child)->log();
        return std::move(*child);
    }

    bool tap(cmdtest::ChildProgram& child, const std::string& caption)
    {
        auto r = child.request({ { "cmd", "tap" }, { "window", kConsole }, { "caption", caption } });
        return r && r->value("ok", false);
    }

    // The speaker window's entry once it is shown and placed.
    std::optional<Json> shownSpeaker(cmdtest::ChildProgram& child)
    {
        auto r = child.requestUntil({ { "cmd", "windows" } }, [](const Json& j) {
            auto w = windowIn(j, kSpeaker);
            return w && w->value("visible", false) && w->contains("x");
        });
        if (!r)
            return std::nullopt;
        return windowIn(*r, kSpeaker);
    }

    void quit(cmdtest::ChildProgram& child)
    {
        ASSERT_TRUE(child.request({ { "cmd", "quit" } }));
        auto status = child.waitExit();
        ASSERT_TRUE(status) << child.log();
        EXPECT_EQ(*status, 0) << child.log();
        EXPECT_EQ(child.log().find("did not end"), std::string::npos) << child.log();
    }

    cmdtest::TempHome home;
    std::string display;
};

TEST_F(DisplayE2E, TransparencyKeysTheBackgroundAndTheSavedPlaceComesBack)
{
    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    auto speaker = shownSpeaker(*child);
    ASSERT_TRUE(speaker) << child->log();

    // Transparency on: the background is the colour key, pixel by pixel.
    ASSERT_TRUE(tap(*child, "窗口透明：关闭"));
    ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", kConsole } },
        [](const Json& j) { return hasText(j, "窗口透明：开启"); }));
    const fs::path png = fs::path(SIMULTALK_PROGRAM).parent_path() / "display_e2e_speaker.png";
    std::size_t keyed = 0, total = 0;
    ASSERT_TRUE(child->requestUntil({ { "cmd", "png" }, { "window", kSpeaker }, { "path", png.string() } },
        [&](const Json& j) {
            if (!j.value("ok", false))
                return false;
            auto bytes = core::readFile(png);
            auto img = bytes ? toolkit::decodeImage(*bytes) : core::Result<toolkit::RgbaImage>(core::fail("unread"));
            if (!img)
                return false;
            keyed = 0;
            total = std::size_t(img->width) * std::size_t(img->height);
            for (std::size_t i = 0; i + 3 < img->pixels.size(); i += 4)
                if (img->pixels[i] == 1 && img->pixels[i + 1] == 2 && img->pixels[i + 2] == 3)
                    ++keyed;
            return total > 0 && keyed * 2 > total;
        }))
        << keyed << " of " << total << " pixels keyed";

    // Stored, then the next start opens the window at the same rectangle.
    ASSERT_TRUE(tap(*child, "保存位置"));
    speaker = shownSpeaker(*child);
    ASSERT_TRUE(speaker);
    quit(*child);

    auto again = start();
    ASSERT_TRUE(again);
    ASSERT_TRUE(tap(*again, "字幕投屏：隐藏"));
    auto reopened = shownSpeaker(*again);
    ASSERT_TRUE(reopened) << again->log();
    // The height follows the text's lines.
    for (const char* k : { "x", "y", "width" })
        EXPECT_NEAR((*reopened)[k].get<int>(), (*speaker)[k].get<int>(), 2) << k << "\n" << reopened->dump();
    quit(*again);
}

} // namespace
