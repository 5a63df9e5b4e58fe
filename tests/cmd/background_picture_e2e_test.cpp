// The background window's picture as the operator meets it: a stored picture
// that cannot be shown is said at start, on the status line and on the
// label, while the console comes up as at any start; a picture chosen in the
// open-file dialog is read while the console answers, an SVG drawn by the
// program's drawing helper, and one that asks too much is refused; a quit
// while a picture decodes ends the program cleanly.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/FaxTiff.h"
#include "tests/HostileSvgs.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::textsOf;

bool anyText(const Json& reply, const std::function<bool(const std::string&)>& want)
{
    const auto texts = textsOf(reply);
    return std::any_of(texts.begin(), texts.end(), want);
}

class BackgroundPictureE2E : public cmdtest::OfflineFixture {
protected:
    void storePath(const fs::path& picture)
    {
        fs::create_directories(home.path / ".config/com.simultalk");
        Json prefs = { { "ui.background_image_window_path", picture.string() } };
        std::ofstream(home.path / ".config/com.simultalk/preferences.json") << prefs.dump();
    }
    std::optional<Json> consoleUntil(cmdtest::ChildProgram& child, const std::function<bool(const std::string&)>& want)
    {
        auto r = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [&](const Json& j) { return anyText(j, want); });
        if (!r)
            return std::nullopt;
        return *r;
    }
};

TEST_F(BackgroundPictureE2E, AStoredPictureThatCannotBeShownIsSaidAtStart)
{
    const fs::path picture = home.path / "fan-out.svg";
    std::ofstream(picture) << hostile_svg::useFanOut(5792);
    storePath(picture);
    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitFirstFrame(*child));
    // The label is cut to its cell at its end: the mark stands first.
    EXPECT_TRUE(consoleUntil(*child, [](const std::string& t) { return t.starts_with("无法显示背景图："); }))
        << everyWindowsTexts(*child);
    // In words, the file named; the counts' own reason is in the log.
    EXPECT_TRUE(consoleUntil(*child, [](const std::string& t) {
        return t == "状态：读取背景图失败：「fan-out.svg」 这张 SVG 太复杂或读不出来，请换一张图片或先把它转成 PNG";
    })) << everyWindowsTexts(*child);
    quit(*child);
}

TEST_F(BackgroundPictureE2E, APictureChosenInTheDialogIsReadWhileTheConsoleAnswers)
{
    const fs::path good = home.path / "drawn.svg";
    std::ofstream(good) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="5792" height="5792"><rect width="100%" height="100%" fill="#36c"/></svg>)";
    const fs::path hostile = home.path / "fan-out.svg";
    std::ofstream(hostile) << hostile_svg::useFanOut(5792);
    auto child = startSignedIn();
    ASSERT_TRUE(child);

    auto choose = [&](const fs::path& file) {
        ASSERT_TRUE(tap(*child, "选择背景图"));
        ASSERT_TRUE(consoleUntil(*child, [](const std::string& t) { return t == "打开文件"; })) << everyWindowsTexts(*child);
        ASSERT_TRUE(tap(*child, file.filename().string())) << everyWindowsTexts(*child);
        ASSERT_TRUE(tap(*child, "打开")) << everyWindowsTexts(*child);
    };
    choose(good);
    EXPECT_TRUE(consoleUntil(*child, [](const std::string& t) { return t == "状态：背景图窗口图片已更新"; })) << everyWindowsTexts(*child);
    auto label = [&] {
        auto texts = textsOf(*child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }));
        auto it = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("背景图窗口图片："); });
        return it == texts.end() ? std::string() : *it;
    };
    const std::string shown = label();
    EXPECT_NE(shown, "背景图窗口图片：未设置");

    choose(hostile);
    EXPECT_TRUE(consoleUntil(*child, [](const std::string& t) {
        return t == "状态：读取背景图失败：「fan-out.svg」 这张 SVG 太复杂或读不出来，请换一张图片或先把它转成 PNG";
    })) << everyWindowsTexts(*child);
    EXPECT_EQ(label(), shown) << "the refused picture changes nothing";
    quit(*child);
}

} // namespace

namespace {

// A quit while the stored picture is still being decoded (33,554,432 rows
// of one pixel, seconds of work) ends the program cleanly: the decode
// stops between its rows.
TEST_F(BackgroundPictureE2E, AQuitDuringADecodeEndsCleanly)
{
    const fs::path picture = home.path / "tall.tif";
    std::ofstream(picture, std::ios::binary) << picture_files::whiteFaxTiff(1, std::uint32_t(1) << 25);
    storePath(picture);
    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitFirstFrame(*child));
    quit(*child);
}

} // namespace
