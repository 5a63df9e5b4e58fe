// The subtitle windows through the whole program, as a child on the
// window-manager display driven through the test control channel: the
// projection toggle shows the speaker window; with transparency on its
// background is painted in the colour key; after "保存位置" the next start
// opens it at the stored rectangle.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"
#include "toolkit/image/Decode.h"

namespace fs = std::filesystem;
using cmdtest::Json;

namespace {

constexpr const char* kSpeaker = "原文窗口（流式）";

class DisplayE2E : public cmdtest::OfflineFixture { };

TEST_F(DisplayE2E, TransparencyKeysTheBackgroundAndTheSavedPlaceComesBack)
{
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    auto speaker = waitShown(*child, kSpeaker);
    ASSERT_TRUE(speaker) << child->log();

    // Transparency on: the background is the colour key, pixel by pixel.
    ASSERT_TRUE(tap(*child, "窗口透明：关闭"));
    ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return cmdtest::hasText(j, "窗口透明：开启"); }));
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
    speaker = waitShown(*child, kSpeaker);
    ASSERT_TRUE(speaker);
    quit(*child);

    auto again = startSignedIn();
    ASSERT_TRUE(again);
    ASSERT_TRUE(tap(*again, "字幕投屏：隐藏"));
    auto reopened = waitShown(*again, kSpeaker);
    ASSERT_TRUE(reopened) << again->log();
    // The height follows the text's lines.
    for (const char* k : { "x", "y", "width" })
        EXPECT_NEAR((*reopened)[k].get<int>(), (*speaker)[k].get<int>(), 2) << k << "\n" << reopened->dump();
    quit(*again);
}

} // namespace
