// The subtitle windows of the real program against the fake services, as the
// audience sees them: hiding 泰语 through the hide-translation pop-up hides
// its window while 英语 goes on with the new sentences; in single-window
// mode one window "单窗口投屏" shows the speaker, 英语 and 泰语 texts in three
// rows, one under the other.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"
#include "toolkit/image/Decode.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::textsOf;
using cmdtest::windowIn;

namespace {

constexpr const char* kSingle = "单窗口投屏";

// The window's texts as one string without the spaces and line ends a wrap
// puts in or takes out.
std::string squeezed(const Json& reply)
{
    std::string all = cmdtest::joined(textsOf(reply));
    std::erase_if(all, [](char c) { return c == ' ' || c == '\n'; });
    return all;
}

std::string squeezed(std::string s)
{
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
}

bool visible(const Json& windows, const std::string& title)
{
    auto w = windowIn(windows, title);
    return w && w->value("visible", false);
}

// How many pixel rows in each third of the window's height carry text: rows
// that change between the background (the colour at the left margin) and
// something else several times, which a divider line or a border does not.
std::vector<int> textRowsByThird(const toolkit::RgbaImage& img)
{
    std::vector<int> rows(3, 0);
    auto same = [&](std::size_t a, std::size_t b) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(img.pixels[a + k]) - int(img.pixels[b + k])) > 24)
                return false;
        return true;
    };
    const int margin = std::min(4, img.width / 4);
    for (int y = 0; y < img.height; ++y) {
        const std::size_t background = (std::size_t(y) * img.width + margin) * 4;
        int changes = 0;
        bool wasInk = false;
        for (int x = margin; x < img.width - margin; ++x) {
            bool ink = !same((std::size_t(y) * img.width + x) * 4, background);
            changes += ink != wasInk;
            wasInk = ink;
        }
        if (changes >= 8)
            ++rows[std::min(2, 3 * y / std::max(1, img.height))];
    }
    return rows;
}

class SubtitleWindowsE2E : public cmdtest::FakeServicesFixture {
protected:
    std::unique_ptr<cmdtest::ChildProgram> startRunning()
    {
        return startSignedIn({ .diagnostics = true, .dashScopeKey = true });
    }

    // Waits until the window titled `title` shows `text` (wrapped or not).
    core::Result<Json> waitForText(cmdtest::ChildProgram& child, const std::string& title, const std::string& text,
        const std::function<void(const Json&)>& meanwhile = {})
    {
        return child.requestUntil({ { "cmd", "texts" }, { "window", title } }, [&](const Json& j) {
            if (meanwhile)
                meanwhile(j);
            return squeezed(j).find(squeezed(text)) != std::string::npos;
        }, std::chrono::seconds(90));
    }
};

TEST_F(SubtitleWindowsE2E, HidingThaiHidesItsWindowWhileEnglishGoesOn)
{
    // The last sentence's translations wait until 泰语 is hidden, so the hide
    // falls inside the speech however slowly the steps before it run.
    const auto& script = fakes::builtinSpeechScript();
    std::promise<void> hideDone;
    std::shared_future<void> afterHide = hideDone.get_future().share();
    services().chat().setReplyFunction([&script, afterHide](const fakes::ChatCall& call) {
        fakes::ChatReply reply;
        reply.content = fakes::scriptedTranslation;
        if (call.user.find(script.back().text) != std::string::npos)
            reply.beforeHead = [afterHide] { afterHide.wait_for(std::chrono::seconds(120)); };
        return reply;
    });
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() { if (!std::exchange(done, true)) p.set_value(); }
        ~Release() { (*this)(); }
    } release { hideDone };

    auto child = startRunning();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    const std::string english = windowTitled(*child, "英语");
    const std::string thai = windowTitled(*child, "泰语");
    ASSERT_FALSE(english.empty() || thai.empty());
    ASSERT_TRUE(tap(*child, "开始翻译"));

    // The first sentence is shown in both windows.
    auto first = waitForText(*child, english, script.front().translations.at("English"));
    ASSERT_TRUE(first) << everyWindowsTexts(*child);
    ASSERT_TRUE(waitForText(*child, thai, script.front().translations.at("Thai"))) << everyWindowsTexts(*child);

    // Hidden through the pop-up's check.
    ASSERT_TRUE(tap(*child, "隐藏译文窗口"));
    ASSERT_TRUE(tap(*child, "泰语")) << cmdtest::joined(textsOf(*child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } })));
    const auto atHide = child->request({ { "cmd", "texts" }, { "window", english } });
    ASSERT_TRUE(atHide);
    ASSERT_TRUE(tap(*child, "关闭"));
    auto hidden = child->requestUntil({ { "cmd", "windows" } }, [&](const Json& j) { return !visible(j, thai); });
    ASSERT_TRUE(hidden) << (hidden ? "" : hidden.error().message());
    auto console = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
    ASSERT_TRUE(console);
    EXPECT_TRUE(cmdtest::hasText(*console, "隐藏译文窗口(1)")) << cmdtest::joined(textsOf(*console));

    // 英语 goes on to the last sentence, which it had not shown when 泰语 was
    // hidden; 泰语 stays hidden meanwhile.
    const std::string last = script.back().translations.at("English");
    ASSERT_EQ(squeezed(*atHide).find(squeezed(last)), std::string::npos)
        << "the whole speech had been shown before the hide: " << cmdtest::joined(textsOf(*atHide));
    release();
    bool thaiShownAgain = false;
    auto more = waitForText(*child, english, last, [&](const Json&) {
        auto w = child->request({ { "cmd", "windows" } });
        thaiShownAgain = thaiShownAgain || (w && visible(*w, thai));
    });
    ASSERT_TRUE(more) << everyWindowsTexts(*child);
    EXPECT_FALSE(thaiShownAgain);
    auto windows = child->request({ { "cmd", "windows" } });
    ASSERT_TRUE(windows);
    EXPECT_TRUE(visible(*windows, english));
    EXPECT_FALSE(visible(*windows, thai));

    // Only the window is hidden: 泰语 is still translated.
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        return cmdtest::joined(diagLines()).find(script.back().translations.at("Thai")) != std::string::npos;
    }, std::chrono::seconds(90)));
    quit(*child);
}

TEST_F(SubtitleWindowsE2E, SingleWindowShowsTheSameTextsInThreeRows)
{
    auto child = startRunning();
    ASSERT_TRUE(child);
    const auto& script = fakes::builtinSpeechScript();
    // The single-window switch beside "单窗口模式" reads "关闭" while off.
    ASSERT_TRUE(tap(*child, "关闭"));
    ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return cmdtest::hasText(j, "开启"); }));
    ASSERT_TRUE(tap(*child, "字幕投屏：隐藏"));
    ASSERT_TRUE(waitShown(*child, kSingle));
    ASSERT_TRUE(tap(*child, "开始翻译"));

    // Speaker, 英语, 泰语: the last sentence in each row, top to bottom.
    const std::string rows[] = { script.back().text, script.back().translations.at("English"),
        script.back().translations.at("Thai") };
    std::string shown;
    auto all = child->requestUntil({ { "cmd", "texts" }, { "window", kSingle } }, [&](const Json& j) {
        shown = squeezed(j);
        return std::all_of(std::begin(rows), std::end(rows),
            [&](const std::string& r) { return shown.find(squeezed(r)) != std::string::npos; });
    }, std::chrono::seconds(90));
    ASSERT_TRUE(all) << everyWindowsTexts(*child);
    const auto speakerAt = shown.find(squeezed(rows[0]));
    const auto englishAt = shown.find(squeezed(rows[1]));
    const auto thaiAt = shown.find(squeezed(rows[2]));
    EXPECT_LT(speakerAt, englishAt) << shown;
    EXPECT_LT(englishAt, thaiAt) << shown;

    // The separate windows stay away while the single window shows.
    auto windows = child->request({ { "cmd", "windows" } });
    ASSERT_TRUE(windows);
    EXPECT_TRUE(visible(*windows, kSingle));
    for (const auto& t : cmdtest::visibleTitles(*windows))
        EXPECT_TRUE(t == kSingle || t == cmdtest::consoleTitle) << t << " shown beside the single window";

    // Painted: text in each of the three rows, one under the other.
    const fs::path png = fs::current_path() / "subtitle_windows_e2e_single.png";
    ASSERT_TRUE(child->request({ { "cmd", "png" }, { "window", kSingle }, { "path", png.string() } }));
    RecordProperty("single_png", png.string());
    auto bytes = core::readFile(png);
    ASSERT_TRUE(bytes);
    auto img = toolkit::decodeImage(*bytes);
    ASSERT_TRUE(img);
    const auto rowsOfText = textRowsByThird(*img);
    for (int third = 0; third < 3; ++third)
        EXPECT_GE(rowsOfText[third], 10) << "third " << third << " of " << img->width << "x" << img->height;
    quit(*child);
}

} // namespace
