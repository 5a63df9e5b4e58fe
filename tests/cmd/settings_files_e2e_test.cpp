// The user's folders holding, where the program keeps its settings and
// stores, things that are no file to read: FIFOs nobody writes to, links to
// endless devices, a gibibyte of holes. The program comes up with its
// console as at any start, the start-up card names each of them once where
// it now is, and the quit leaves every one as it was: set aside whole, or
// left where it is (the voice settings, which the program only reads). A
// probe reports, never asserts, what such starts cost beside a plain one,
// measured from outside.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/FileFaults.h"
#include "tests/cmd/ProgramFixture.h"

namespace {

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::textsOf;

// What lies at a path: its kind, a link's target, a file's size.
struct Kept {
    fs::file_type type;
    fs::path target;
    std::uintmax_t size = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
};

Kept keptAt(const fs::path& p)
{
    Kept k { fs::symlink_status(p).type(), {}, 0 };
    if (k.type == fs::file_type::symlink)
        k.target = fs::read_symlink(p);
    else if (k.type == fs::file_type::regular)
        k.size = fs::file_size(p);
    return k;
}

// VmHWM of a running process, in MiB: the peak it reached so far.
double peakMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

class SettingsFilesE2E : public cmdtest::OfflineFixture {
protected:
    fs::path simulTalk() const { return home.path / ".simulTalk"; }
    fs::path configs() const { return home.path / ".config/com.simultalk"; }

    // Every distinct text the card shows, scrolled through until each of
    // `names` is in it (a long list scrolls inside the card); the status
    // line, which may name a file too, is left out.
    std::set<std::string> cardTexts(cmdtest::ChildProgram& child, const std::vector<std::string>& names)
    {
        std::set<std::string> seen;
        auto r = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
            const auto t = textsOf(j);
            return std::find(t.begin(), t.end(), "以下配置文件已损坏") != t.end();
        });
        EXPECT_TRUE(r) << child.log();
        if (!r)
            return seen;
        auto take = [&seen](const Json& j) {
            for (auto& t : textsOf(j))
                if (!t.starts_with("状态："))
                    seen.insert(t);
        };
        take(*r);
        auto all = [&] {
            return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
                return std::any_of(seen.begin(), seen.end(), [&](const std::string& t) { return t.find(n + ":") != std::string::npos; });
            });
        };
        for (int turn = 0; turn < 20 && !all(); ++turn) {
            auto turned = child.request({ { "cmd", "wheel" }, { "window", cmdtest::consoleTitle }, { "steps", 3 } });
            EXPECT_TRUE(turned && turned->value("ok", false));
            auto more = child.request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
            if (!more)
                break;
            take(*more);
        }
        return seen;
    }
};

TEST_F(SettingsFilesE2E, FilesThatAreNoFileToReadAreListedOnceAndLeftAsTheyWere)
{
    const fs::path prefs = configs() / "preferences.json";
    const struct {
        fs::path path;
        std::function<void(const fs::path&)> make;
    } files[] = {
        { simulTalk() / "translator.json", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); } },
        { simulTalk() / "asr_qwen.json", [](const fs::path& p) { filefaults::linkTo("/dev/zero", p); } },
        { simulTalk() / "asr_dashscope.json", [](const fs::path& p) { filefaults::linkTo("/dev/urandom", p); } },
        { simulTalk() / "tts_qwen_audio.json", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeSparse(p, off_t(1) << 30)); } },
        { simulTalk() / "pending_corrections.dat", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); } },
        { simulTalk() / "billing_session.json", [](const fs::path& p) { filefaults::linkTo("/dev/zero", p); } },
        { configs() / "configs/language_fonts.json", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); } },
        { prefs, [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); } },
    };
    // Where each is once the start has read it: set aside, but for the file
    // the program only reads.
    auto whereNow = [](const fs::path& p) {
        return p.filename() == "tts_qwen_audio.json" ? p : fs::path(p.string() + ".bad");
    };
    std::vector<std::string> names;
    std::vector<Kept> before;
    for (const auto& f : files) {
        fs::remove(f.path);
        f.make(f.path);
        names.push_back(whereNow(f.path).filename().string());
        before.push_back(keptAt(f.path));
    }

    auto child = start();
    ASSERT_TRUE(child);
    ASSERT_FALSE(waitLoginPage(*child).empty()) << "the console came up";
    const auto seen = cardTexts(*child, names);
    std::string card;
    for (const auto& t : seen)
        card += t + "\n";
    for (const auto& name : names) {
        std::size_t count = 0;
        for (auto at = card.find(name + ":"); at != std::string::npos; at = card.find(name + ":", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << name << " is not named once in\n" << card;
    }
    // What each is, in the operator's words.
    for (const char* why : { "管道（FIFO）", "设备", "上限" })
        EXPECT_NE(card.find(why), std::string::npos) << why << " not in\n" << card;
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    for (std::size_t i = 0; i < std::size(files); ++i) {
        const fs::path where = whereNow(files[i].path);
        EXPECT_EQ(keptAt(where), before[i]) << where << " was changed";
    }
    EXPECT_TRUE(fs::is_regular_file(prefs)) << "the store starts anew beside the copy set aside";
}

// The operator's display profiles in the working folder that do not read
// (damaged, a FIFO, a folder, a gibibyte of holes): the built-in profiles
// serve as before, but now the card names the file, which stays as it was.
// And a settings file kept as a link that leads to nothing yet (a dotfiles
// folder not filled in) stays a link: the quit's save lands at its end.
TEST_F(SettingsFilesE2E, DisplayProfilesThatDoNotReadAreNamedAndALinkToNothingStays)
{
    const fs::path work = home.path / "work";
    const fs::path profiles = work / "configs/display_profiles.json";
    const fs::path prefs = configs() / "preferences.json";
    const fs::path dotfiles = home.path / "dotfiles/preferences.json";
    fs::create_directories(dotfiles.parent_path());
    const struct {
        const char* name;
        std::function<void()> make;
    } kinds[] = {
        { "damaged", [&] { ASSERT_TRUE(core::writeFileAtomic(profiles, "{\"projection\": {\"locked_cue_count\": ")); } },
        { "FIFO", [&] { ASSERT_TRUE(filefaults::makeFifo(profiles)); } },
        { "folder", [&] { fs::create_directories(profiles / "inside"); } },
        { "1 GiB", [&] { ASSERT_TRUE(filefaults::makeSparse(profiles, off_t(1) << 30)); } },
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        fs::remove_all(work);
        fs::create_directories(profiles.parent_path());
        k.make();
        const Kept before = keptAt(profiles);
        fs::remove_all(configs());
        fs::remove(dotfiles);
        filefaults::linkTo(dotfiles, prefs);

        auto child = start({ .workingDir = work });
        ASSERT_TRUE(child);
        ASSERT_FALSE(waitLoginPage(*child).empty());
        const auto seen = cardTexts(*child, { "display_profiles.json" });
        ASSERT_FALSE(seen.empty());
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        EXPECT_EQ(keptAt(profiles), before) << "left as it was";
        EXPECT_TRUE(fs::is_symlink(prefs)) << "the link stays the user's";
        EXPECT_TRUE(fs::is_regular_file(dotfiles)) << "the quit's save went through it";
    }
}

// A failed preference save is told at every failure (the store's folder
// taken by a file while the program runs) and stands over the operator's
// next answer, which fails to save in turn; once the folder is back the next
// save holds every change and lets the failure go.
TEST_F(SettingsFilesE2E, EveryFailedPreferenceSaveIsTold)
{
    const fs::path prefs = configs() / "preferences.json";
    auto child = start();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto statusShows = [&](const std::string& part) {
        return child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [&](const Json& j) {
            for (const auto& t : textsOf(j))
                if (t.starts_with("状态：") && t.find(part) != std::string::npos)
                    return true;
            return false;
        });
    };
    const fs::path away = home.path / "config-away";
    fs::create_directories(configs());
    fs::rename(configs(), away);
    ASSERT_TRUE(core::writeFileAtomic(configs(), "a file where the folder was"));
    ASSERT_TRUE(tap(*child, "窗口置顶：关闭"));
    EXPECT_TRUE(statusShows("偏好设置保存失败")) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "窗口置顶：开启"));
    EXPECT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
        return std::ranges::count(textsOf(j), std::string("窗口置顶：关闭")) == 1;
    })) << everyWindowsTexts(*child);
    EXPECT_TRUE(statusShows("偏好设置保存失败")) << "the second failure stands\n" << everyWindowsTexts(*child);
    fs::remove(configs());
    fs::rename(away, configs());
    ASSERT_TRUE(tap(*child, "窗口置顶：关闭"));
    EXPECT_TRUE(statusShows("窗口置顶已开启")) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    const auto saved = Json::parse(core::readFile(prefs).value_or("null"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.value("ui.overlay_top_most", false), true);
}

// The peak memory of a start until its console shows (with the card for
// the files it refused), as the operator's machine sees it: a plain start,
// then starts whose translator.json is a gibibyte of holes, a FIFO and a
// link to /dev/zero. Reported (test properties "peak_*_mib"), never asserted.
TEST_F(SettingsFilesE2E, ProbeStartPeaksBesideAPlainStart)
{
    const fs::path translator = simulTalk() / "translator.json";
    const struct {
        const char* name;
        std::function<void()> make;
    } starts[] = {
        { "plain", [] {} },
        { "sparse_1gib_translator", [&] { ASSERT_TRUE(filefaults::makeSparse(translator, off_t(1) << 30)); } },
        { "fifo_translator", [&] { ASSERT_TRUE(filefaults::makeFifo(translator)); } },
        { "dev_zero_translator", [&] { filefaults::linkTo("/dev/zero", translator); } },
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        fs::remove(translator);
        fs::remove(translator.string() + ".bad");
        s.make();
        auto child = start();
        ASSERT_TRUE(child);
        ASSERT_FALSE(waitLoginPage(*child).empty());
        if (std::string(s.name) != "plain") {
            ASSERT_FALSE(cardTexts(*child, { "translator.json.bad" }).empty());
        }
        const double peak = peakMiB(child->pid());
        RecordProperty(std::string("peak_") + s.name + "_mib", std::to_string(peak));
        std::cout << "peak_" << s.name << "_mib=" << peak << "\n";
        ASSERT_NO_FATAL_FAILURE(quit(*child));
    }
}

} // namespace
