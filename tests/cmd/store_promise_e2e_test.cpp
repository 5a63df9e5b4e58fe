// What the user wrote is never replaced unseen, as the operator meets it:
// the card's advice followed for a damaged preference file (mend the copy
// set aside, rename it back) keeps every key and rule of it through the run
// and the quit; a speech script state put back while the program runs is
// never deleted by the next switch, and the status line says the run's
// change was not saved; a queue of corrections put back while the program
// runs is sent with the run's own at the next start; and settings kept as
// relative links in a folder the
// user keeps as a link are written where the links really lead, so the
// next start reads every change.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/SavedScript.h"
#include "tests/fakes/WebServiceFake.h"

namespace {

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::textsOf;

class StorePromiseE2E : public cmdtest::OfflineFixture {
protected:
    fs::path configs() const { return home.path / ".config/com.simultalk"; }
    fs::path simulTalk() const { return home.path / ".simulTalk"; }

    // Whether the console's status line shows a text holding `part`.
    bool statusShows(cmdtest::ChildProgram& child, const std::string& part)
    {
        return child
            .requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
                [&](const Json& j) {
                    const auto texts = textsOf(j);
                    return std::ranges::any_of(texts, [&](const std::string& t) {
                        return t.starts_with("状态：") && t.find(part) != std::string::npos;
                    });
                })
            .has_value();
    }
    // The start-up card naming `name`, read and closed.
    void closeCard(cmdtest::ChildProgram& child, const std::string& name)
    {
        ASSERT_TRUE(waitShown(child, cmdtest::consoleTitle));
        auto card = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [&](const Json& r) {
            const auto texts = textsOf(r);
            return std::ranges::any_of(texts, [&](const std::string& t) { return t.find(name + ":") != std::string::npos; });
        });
        ASSERT_TRUE(card) << everyWindowsTexts(child);
        ASSERT_TRUE(tap(child, "知道了"));
    }
    bool until(cmdtest::ChildProgram& child, const std::function<bool()>& done)
    {
        return child.requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return done(); }).has_value();
    }
};

// preferences.json cut in half: set aside and named on the card, and the
// store writes a fresh file of its own at once. The user mends the copy and
// renames it back while the program runs, then logs in and quits: the file
// keeps the user's key and rule, under the run's own changes.
TEST_F(StorePromiseE2E, PreferencesMendedAsTheCardSaysAreKeptThroughTheRunAndTheQuit)
{
    const fs::path prefs = configs() / "preferences.json";
    const fs::path aside = configs() / "preferences.json.bad";
    const Json whole { { "ui.replacement_rules", "甲方\t乙方" }, { "user.kept", "kept by hand" }, { "ui.source_lang", "中文" },
        { "ui.overlay_top_most", false } };
    const std::string text = whole.dump(2);
    fs::create_directories(configs());
    std::ofstream(prefs, std::ios::binary) << text.substr(0, text.size() / 2);

    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(closeCard(*child, "preferences.json.bad"));
    ASSERT_TRUE(until(*child, [&] { return fs::exists(prefs); })) << "the store writes its own at once";
    // Mended as the card says, and renamed back.
    ASSERT_TRUE(core::writeFileAtomic(aside, text));
    fs::rename(aside, prefs);

    waitSignedIn(*child);
    ASSERT_TRUE(tap(*child, "窗口置顶：关闭"));
    ASSERT_TRUE(until(*child, [&] {
        const auto j = Json::parse(core::readFile(prefs).value_or("null"), nullptr, false);
        return j.is_object() && j.value("ui.overlay_top_most", false);
    })) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    const auto saved = Json::parse(core::readFile(prefs).value_or("null"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << core::readFile(prefs).value_or("");
    EXPECT_EQ(saved.value("user.kept", ""), "kept by hand") << saved.dump(2);
    EXPECT_NE(saved.value("ui.replacement_rules", "").find("甲方\t乙方"), std::string::npos) << saved.dump(2);
    EXPECT_EQ(saved.value("ui.overlay_top_most", false), true) << "the run's own change stands";
    EXPECT_FALSE(fs::exists(aside));
}

// speech_script.json cut in half: set aside at start. A switch with no
// script writes nothing in its place; the user mends the copy and renames
// it back; the next switch finds it there and leaves it: the status line
// says this run's change was not saved, and the file is the user's, byte for
// byte, after the quit too.
TEST_F(StorePromiseE2E, AScriptStatePutBackWhileRunningIsNeverDeletedByASwitch)
{
    speechscript::Script script;
    script.Langs = { "中文", "英语" };
    for (int i = 0; i < 3; ++i)
        script.Units.push_back(speechscript::Unit { .Row = i + 1,
            .Text = { { "中文", "第" + std::to_string(i) + "句今天天气很好" }, { "英语", "Sentence " + std::to_string(i) } } });
    const fs::path docx = home.path / "讲稿" / "talk.docx";
    ASSERT_NO_FATAL_FAILURE(cmdtest::saveScriptForStart(home.path, script, docx, "英语"));
    const fs::path state = simulTalk() / "speech_script.json";
    const fs::path aside = simulTalk() / "speech_script.json.bad";
    const std::string good = core::readFile(state).value();
    std::ofstream(state, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);

    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(closeCard(*child, "speech_script.json.bad"));
    waitSignedIn(*child);
    ASSERT_TRUE(tap(*child, "讲稿模式"));
    ASSERT_TRUE(waitShown(*child, "讲稿模式")) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "只显示稿内内容：关", "讲稿模式"));
    ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
        [](const Json& j) { return cmdtest::hasText(j, "只显示稿内内容：开"); }));
    EXPECT_FALSE(fs::exists(state));

    // Mended and renamed back.
    ASSERT_TRUE(core::writeFileAtomic(aside, good));
    fs::rename(aside, state);
    ASSERT_TRUE(tap(*child, "只显示稿内内容：开", "讲稿模式"));
    EXPECT_TRUE(statusShows(*child, "讲稿没有保存")) << everyWindowsTexts(*child);
    EXPECT_EQ(core::readFile(state).value_or("<gone>"), good) << "the user's state stays";
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_EQ(core::readFile(state).value_or("<gone>"), good);
}

// pending_corrections.dat damaged at the start: set aside and named on the
// card. The service refuses corrections, so the run keeps its first one in
// a file of its own; the user puts the good queue back under the name while
// the program runs, and the run makes a second correction and quits. The
// next start, the service answering, sends all three: the one put back and
// the run's two.
TEST_F(StorePromiseE2E, ACorrectionsQueuePutBackWhileRunningIsSentWithTheRunsOwn)
{
    constexpr const char* panel = "会议 AI 控制台";
    const fs::path pending = simulTalk() / "pending_corrections.dat";
    const fs::path aside = simulTalk() / "pending_corrections.dat.bad";
    auto protector = platform::makeKeyFileProtector({ simulTalk() / ".protect_key" });
    ASSERT_TRUE(meetingai::PendingCorrections(pending, *protector)
                    .savePendingCorrections({ meetingai::terminologyCorrection("General", "zh", "en", "放回", "put-back") }));
    const std::string good = core::readFile(pending).value();
    ASSERT_TRUE(core::writeFileAtomic(pending, good.substr(0, good.size() / 2)));
    auto queued = [&] {
        return meetingai::PendingCorrections(pending, *protector).loadPendingCorrections();
    };

    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        web().setFault(port, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });
    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(closeCard(*child, "pending_corrections.dat.bad"));
    waitSignedIn(*child);
    ASSERT_TRUE(tap(*child, panel));
    ASSERT_TRUE(waitShown(*child, panel)) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "本场术语", panel));
    auto addTerm = [&](const std::string& source, const std::string& target) {
        for (const auto& [placeholder, text] : { std::pair { "源词（讲者说的）", source }, std::pair { "译词（必须这样译）", target } }) {
            auto typed = child->request({ { "cmd", "type" }, { "window", panel }, { "placeholder", placeholder }, { "text", text } });
            ASSERT_TRUE(typed && typed->value("ok", false)) << everyWindowsTexts(*child);
        }
        ASSERT_TRUE(tap(*child, "保存术语", panel)) << everyWindowsTexts(*child);
    };
    ASSERT_NO_FATAL_FAILURE(addTerm("第一", "first-run"));
    ASSERT_TRUE(until(*child, [&] { return queued().size() == 1; })) << "the refused correction is kept on disk";

    // Mended as the card says: the good queue renamed back.
    ASSERT_TRUE(core::writeFileAtomic(aside, good));
    fs::rename(aside, pending);
    ASSERT_NO_FATAL_FAILURE(addTerm("第二", "second-run"));
    ASSERT_TRUE(until(*child, [&] { return queued().size() == 3; })) << queued().size();
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    ASSERT_EQ(queued().size(), 3u);

    web().clearFaults();
    auto again = start();
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    ASSERT_TRUE(until(*again, [&] { return web().corrections().size() >= 3 && !fs::exists(pending); })) << again->log();
    ASSERT_NO_FATAL_FAILURE(quit(*again));
    std::string sent;
    for (const auto& c : web().corrections())
        sent += c.dump();
    EXPECT_EQ(web().corrections().size(), 3u) << sent;
    for (const char* word : { "put-back", "first-run", "second-run" })
        EXPECT_NE(sent.find(word), std::string::npos) << word << " in " << sent;
}

// ~/.config is a link to store/cfg and preferences.json a relative link
// from there to ../../dotfiles/prefs.json (store/dotfiles/prefs.json);
// ~/.simulTalk a link to store/simul and the saved login a relative link to
// ../dotfiles/login.json (store/dotfiles/login.json), as dotfile managers
// lay them out. The run's changes land where the links lead, the links
// stay, nothing is written beside the folders the paths name, and the next
// start reads them.
TEST_F(StorePromiseE2E, RelativeLinksInALinkedFolderAreWrittenWhereTheyReallyLead)
{
    const fs::path store = home.path / "store";
    fs::create_directories(store / "cfg/com.simultalk");
    fs::create_directories(store / "simul");
    fs::create_directories(store / "dotfiles");
    fs::remove_all(home.path / ".config");
    fs::remove_all(home.path / ".simulTalk");
    fs::create_directory_symlink("store/cfg", home.path / ".config");
    fs::create_directory_symlink("store/simul", home.path / ".simulTalk");
    fs::create_symlink("../../dotfiles/prefs.json", configs() / "preferences.json");
    fs::create_symlink("../dotfiles/login.json", simulTalk() / "billing_session.json");
    const fs::path prefs = store / "dotfiles/prefs.json";
    ASSERT_TRUE(core::writeFileAtomic(prefs, Json { { "user.kept", "yes" }, { "ui.overlay_top_most", false } }.dump()));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto child = start();
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        const std::string caption = run == 0 ? "窗口置顶：关闭" : "窗口置顶：开启";
        ASSERT_TRUE(tap(*child, caption)) << everyWindowsTexts(*child);
        const bool wanted = run == 0;
        ASSERT_TRUE(until(*child, [&] {
            const auto j = Json::parse(core::readFile(prefs).value_or("null"), nullptr, false);
            return j.is_object() && j.value("ui.overlay_top_most", !wanted) == wanted;
        })) << core::readFile(prefs).value_or("<none>");
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        EXPECT_TRUE(fs::is_symlink(configs() / "preferences.json"));
        EXPECT_TRUE(fs::is_symlink(simulTalk() / "billing_session.json"));
        EXPECT_TRUE(fs::is_regular_file(store / "dotfiles/login.json")) << "the saved login is where its link leads";
        EXPECT_FALSE(fs::exists(home.path / "dotfiles")) << "nothing beside the folders the paths name";
        const auto j = Json::parse(core::readFile(prefs).value_or("null"), nullptr, false);
        EXPECT_EQ(j.value("user.kept", ""), "yes");
    }
}

} // namespace
