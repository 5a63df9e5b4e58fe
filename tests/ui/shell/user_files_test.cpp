// Every file the program keeps for the user, through one table: each store
// meets a damaged file, one over its cap, a FIFO, a folder, a link to
// nothing, a file it may not read, a full disk at its save, and a file
// mended while it runs. Whatever it meets, not a byte of a file it could not
// read is lost, the start-up card names that file where it now is, a mend
// is taken, and a second failure of a save is told again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "internal/asr/AzureConfig.h"
#include "internal/asr/DashScopeConfig.h"
#include "internal/asr/QwenConfig.h"
#include "internal/billing/Protect.h"
#include "internal/billing/SessionStore.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "internal/meetingplan/MeetingPlan.h"
#include "internal/platform/DataProtector.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/tts/Config.h"
#include "internal/ui/overlay/LanguageFontConfig.h"
#include "internal/ui/script/ScriptStateFile.h"
#include "internal/ui/shell/DamagedFiles.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "tests/FileFaults.h"
#include "toolkit/Preferences.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One store as the program uses it.
struct Store {
    std::string name;
    fs::path file;
    std::size_t cap = 0;
    // A file the store takes, holding the mark a mend is recognised by.
    std::function<std::string()> mended;
    // Read as the start reads it: what the card would name.
    std::function<std::optional<core::UnreadFile>()> start;
    // One save of the run; none for a store the program only reads.
    std::function<core::Result<>()> save;
    // After a mend put a good file back: whether the store took what it
    // holds (at its next save, or at its next read).
    std::function<bool()> tookMend;
    // The program only reads it, or the user mends it where it is: a file it
    // cannot read stays in place instead of being set aside.
    bool inPlace = false;
    // A mend is taken at the store's next read (a record every use reads
    // anew, a state a start takes back), not merged at a save.
    bool mendAtRead = false;
    // A store of one record: a file put back while the program runs is the
    // user's, and the run's save is refused and said, never written over it.
    bool keepsMend = false;
};

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("user-files-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::ofstream(m_root / "machine-id") << "0123456789abcdef0123456789abcdef\n";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // A fresh home for one store and one case, and the stores in it.
    std::vector<Store> stores(const fs::path& home)
    {
        const core::Environment env { { "HOME", home.string() }, { "XDG_CONFIG_HOME", (home / ".config").string() } };
        const core::Environment fontsEnv { { "HOME", home.string() }, { "SIMUL_TALK_CONFIG_DIR", (home / "operator").string() } };
        const fs::path simul = home / ".simulTalk";
        auto protector = std::shared_ptr<platform::DataProtector>(
            platform::makeKeyFileProtector({ simul / ".protect_key", { m_root / "machine-id" } }));
        auto clock = std::make_shared<core::ManualClock>();
        auto readJson = [](const fs::path& p) { return Json::parse(core::readFile(p).value_or("null"), nullptr, false); };
        std::vector<Store> out;

        {
            auto prefs = std::make_shared<std::unique_ptr<toolkit::Preferences>>();
            const fs::path file = home / ".config/com.simultalk/preferences.json";
            out.push_back({ "preferences.json", file, toolkit::Preferences::MaxFileBytes,
                [] { return std::string(R"({"mark": "mended"})"); },
                [=] {
                    *prefs = std::make_unique<toolkit::Preferences>(file, *clock);
                    return (*prefs)->unread();
                },
                [=]() -> core::Result<> {
                    (*prefs)->setString("run", "yes");
                    return (*prefs)->flush();
                },
                [=] { return (*prefs)->string("mark") == "mended" && readJson(file).value("run", "") == "yes"; } });
        }
        for (const auto& [which, fenv] : { std::pair { "language_fonts.json (the user's folder)", env },
                 std::pair { "language_fonts.json (the operator's folder)", fontsEnv } }) {
            const fs::path file = ui::userLanguageFontConfigPath(fenv, "");
            out.push_back({ which, file, core::MaxSettingsFileBytes,
                [] { return std::string(R"({"version": 1, "languages": {"th": "Mended.ttf"}})"); },
                [fenv] {
                    std::optional<core::UnreadFile> u;
                    (void)ui::loadLanguageFontConfig(fenv, "", &u);
                    return u;
                },
                [fenv]() -> core::Result<> {
                    TRY(ui::updateLanguageFontConfig(fenv, "", {}, [](ui::LanguageFontConfig& c) { c.set("en", "Run.ttf"); }));
                    return {};
                },
                [fenv] {
                    auto c = ui::loadLanguageFontConfig(fenv, "");
                    return c.get("th") == "Mended.ttf" && c.get("en") == "Run.ttf";
                } });
        }
        out.push_back({ "translator.json", simul / "translator.json", core::MaxSettingsFileBytes,
            [] { return std::string(R"({"provider": "deepl", "deepl": {"api_key": "mended-key"}})"); },
            [env] {
                std::optional<core::UnreadFile> u;
                (void)translate::LoadConfig(env, "", translate::builtinServiceHosts(), &u);
                return u;
            },
            [env]() -> core::Result<> {
                return translate::SaveConfig(env, "", [](translate::RuntimeConfig& c) { c.Provider = "youdao"; });
            },
            [=] {
                auto j = readJson(simul / "translator.json");
                return j.is_object() && j["deepl"]["api_key"] == "mended-key" && j["provider"] == "youdao";
            } });
        out.push_back({ "asr_qwen.json", simul / "asr_qwen.json", core::MaxSettingsFileBytes,
            [] { return std::string(R"({"api_key": "mended-key"})"); },
            [env] {
                std::optional<core::UnreadFile> u;
                (void)asr::LoadQwenRealtimeConfig(env, "", &u);
                return u;
            },
            [env]() -> core::Result<> {
                return asr::SaveQwenRealtimeConfig(env, "", [](asr::QwenRealtimeConfig& c) { c.enabled = true; });
            },
            [=] {
                auto j = readJson(simul / "asr_qwen.json");
                return j.is_object() && j["api_key"] == "mended-key" && j["enabled"] == true;
            } });
        out.push_back({ "asr_dashscope.json", simul / "asr_dashscope.json", core::MaxSettingsFileBytes,
            [] { return std::string(R"({"api_key": "mended-key"})"); },
            [env] {
                std::optional<core::UnreadFile> u;
                (void)asr::LoadDashScopeInferenceConfig(env, "", &u);
                return u;
            },
            [env]() -> core::Result<> {
                return asr::SaveDashScopeInferenceConfig(env, "", [](asr::DashScopeInferenceFileConfig& c) { c.enabled = true; });
            },
            [=] {
                auto j = readJson(simul / "asr_dashscope.json");
                return j.is_object() && j["api_key"] == "mended-key" && j["enabled"] == true;
            } });
        out.push_back({ "asr_azure.json", simul / "asr_azure.json", core::MaxSettingsFileBytes,
            [] { return std::string(R"({"api_key": "mended-key"})"); },
            [env] {
                std::optional<core::UnreadFile> u;
                (void)asr::LoadAzureConfig(env, "", &u);
                return u;
            },
            {}, [env] { return asr::LoadAzureConfig(env, "").value_or(asr::AzureConfig {}).apiKey == "mended-key"; }, false,
            true });
        {
            Store s { "tts_qwen_audio.json", simul / "tts_qwen_audio.json", core::MaxSettingsFileBytes,
                [] { return std::string(R"({"api_key": "mended-key"})"); },
                [env] {
                    std::optional<core::UnreadFile> u;
                    tts::Config c;
                    (void)tts::LoadConfig(env, "", c, &u);
                    return u;
                },
                {},
                [env] {
                    tts::Config c;
                    return tts::LoadConfig(env, "", c) && c.APIKey == "mended-key";
                } };
            s.inPlace = true;
            s.mendAtRead = true;
            out.push_back(std::move(s));
        }
        {
            const fs::path file = home / "configs/display_profiles.json";
            Store s { "display_profiles.json", file, core::MaxSettingsFileBytes,
                [] { return std::string(R"({"projection": {"locked_cue_count": 77}})"); },
                [file] {
                    std::optional<core::UnreadFile> u;
                    (void)ui::LoadDisplayProfiles(file.string(), &u);
                    return u;
                },
                {}, [file] { return ui::LoadDisplayProfiles(file.string()).projection.LockedCueCount == 77; } };
            s.inPlace = true;
            s.mendAtRead = true;
            out.push_back(std::move(s));
        }
        {
            auto state = std::make_shared<ui::ScriptStateFile>(simul / "speech_script.json");
            out.push_back({ "speech_script.json", state->path(), ui::MaxScriptStateBytes,
                [] { return std::string(R"({"path": "/mended.docx"})"); },
                [state]() -> std::optional<core::UnreadFile> {
                    (void)state->read([](std::string text) -> core::Result<> {
                        if (!Json::parse(text, nullptr, false).is_object())
                            return core::fail("not a state");
                        return {};
                    });
                    return state->unread();
                },
                [state]() -> core::Result<> {
                    return state->save([]() -> core::Result<std::optional<std::string>> { return std::string(R"({"path": "/run.docx"})"); });
                },
                // Script mode takes a state at start: the mended file is read
                // by the next start, and a save of this run never destroys it.
                [state, file = state->path()] {
                    ui::ScriptStateFile next(file);
                    std::string path;
                    (void)next.read([&](std::string text) -> core::Result<> {
                        path = Json::parse(text).value("path", "");
                        return {};
                    });
                    return path == "/mended.docx";
                },
                false, true, true });
        }
        {
            auto plan = std::make_shared<meetingplan::StateFile>(env);
            out.push_back({ "meeting_plan.json", meetingplan::StatePath(env), meetingplan::MaxStateBytes,
                [] { return std::string(R"({"user": "demo", "plan_id": 5, "before": {"source_lang": "英语"}})"); },
                [plan] { return plan->read().unread; },
                [plan]() -> core::Result<> {
                    meetingplan::State s;
                    s.User = "demo";
                    s.PlanID = 7;
                    return plan->save(s);
                },
                [env] {
                    auto s = meetingplan::Load(env);
                    return s && s->PlanID == 5 && s->Before.SourceLang == "英语";
                },
                false, true, true });
        }
        {
            auto store = std::make_shared<billing::SessionStore>(simul / "billing_session.json", *protector);
            out.push_back({ "billing_session.json", store->path(), billing::MaxSavedLoginBytes,
                [store, protector] {
                    billing::SessionStore writer(store->path().string() + ".mended", *protector);
                    (void)writer.Save("mended-user", "pw");
                    return core::readFile(store->path().string() + ".mended").value_or("");
                },
                [store, protector] {
                    (void)store->Load();
                    return store->unread();
                },
                [store, protector]() -> core::Result<> { return store->Save("run-user", "pw"); },
                [store, protector] {
                    billing::SessionStore again(store->path(), *protector);
                    auto got = again.Load();
                    return got && got->first == "mended-user";
                },
                false, true, true });
        }
        {
            auto pending = std::make_shared<meetingai::PendingCorrections>(simul / "pending_corrections.dat", *protector);
            auto marked = [](const std::string& source) {
                return meetingai::terminologyCorrection("General", "zh", "en", source, "x");
            };
            out.push_back({ "pending_corrections.dat", pending->path(), meetingai::PendingCorrections::MaxFileBytes,
                [pending, protector, marked] {
                    meetingai::PendingCorrections writer(pending->path().string() + ".mended", *protector);
                    (void)writer.savePendingCorrections({ marked("mended") });
                    return core::readFile(pending->path().string() + ".mended").value_or("");
                },
                [pending, protector] {
                    (void)pending->loadPendingCorrections();
                    return pending->unread();
                },
                [pending, protector, marked]() -> core::Result<> { return pending->savePendingCorrections({ marked("run") }); },
                [pending, protector] {
                    auto list = meetingai::PendingCorrections(pending->path(), *protector).loadPendingCorrections();
                    std::vector<std::string> sources;
                    for (const auto& c : list)
                        sources.push_back(c.TermSource);
                    return sources == std::vector<std::string> { "mended", "run" };
                } });
        }
        {
            const fs::path key = simul / ".protect_key";
            Store s { ".protect_key", key, 32,
                [] { return std::string(32, 'k'); },
                [protector] {
                    (void)protector->unprotect("STDP", "e");
                    return protector->keyUnread();
                },
                [protector]() -> core::Result<> {
                    TRY(protector->protect("data", "e"));
                    return {};
                },
                [protector, key] { return core::readFile(key).value_or("") == std::string(32, 'k') && protector->protect("data", "e"); } };
            s.inPlace = true;
            s.mendAtRead = true;
            out.push_back(std::move(s));
        }
        return out;
    }

    fs::path home(const std::string& store, const std::string& fault)
    {
        const fs::path h = m_root / (std::to_string(m_count++) + "-" + fault);
        fs::create_directories(h);
        (void)store;
        return h;
    }

    fs::path m_root;
    int m_count = 0;
};

// What stands where the card says the file now is, unchanged.
void expectWhole(const core::UnreadFile& u, const filefaults::Standing& before, const Store& s)
{
    EXPECT_EQ(filefaults::standing(u.path), before) << s.name << ": a byte lost at " << u.path;
    EXPECT_EQ(u.original, s.file);
    const fs::path now = s.inPlace ? s.file : fs::path(s.file.string() + ".bad");
    EXPECT_EQ(u.path, now) << s.name << (s.inPlace ? " stays where the user mends it" : " is set aside");
    const std::string card = ui::damagedFilesMessage({ u });
    EXPECT_NE(card.find(u.path.string() + ": "), std::string::npos) << card;
    const auto words = ui::unreadWords(u);
    for (const char* english : { "json.exception", "parse error", "Permission denied", "regular file", "larger than" })
        EXPECT_EQ((words.why + words.todo).find(english), std::string::npos) << "the operator's words: " << card;
}

TEST_F(UserFiles, WhatAStoreCannotReadIsNeverLostAndIsNamedWhereItIsNow)
{
    const struct {
        const char* name;
        std::function<void(const Store&)> make;
    } faults[] = {
        { "damaged", [](const Store& s) {
             fs::create_directories(s.file.parent_path());
             std::ofstream(s.file, std::ios::binary) << "{damaged";
         } },
        { "over its cap", [](const Store& s) { ASSERT_TRUE(filefaults::makeSparse(s.file, off_t(s.cap) + 1)); } },
        { "FIFO", [](const Store& s) { ASSERT_TRUE(filefaults::makeFifo(s.file)); } },
        { "folder", [](const Store& s) { fs::create_directories(s.file / "inside"); } },
    };
    for (const auto& fault : faults) {
        const std::size_t count = stores(m_root / "count").size();
        for (std::size_t i = 0; i < count; ++i) {
            auto all = stores(home("", fault.name));
            const Store& s = all[i];
            SCOPED_TRACE(s.name + ", " + fault.name);
            fault.make(s);
            const auto before = filefaults::standing(s.file);
            const auto u = s.start();
            ASSERT_TRUE(u) << "the card names it";
            expectWhole(*u, before, s);
            if (s.save) {
                auto saved = s.save();
                if (s.inPlace) {
                    EXPECT_FALSE(saved) << "nothing is written over a file kept in place";
                } else {
                    EXPECT_TRUE(saved) << "the store goes on: " << saved.error().message();
                }
            }
            expectWhole(*u, before, s);
        }
    }
}

// A file the user may not read (left root-owned by a run under sudo).
TEST_F(UserFiles, AFileWithoutReadPermissionIsNeverLostAndIsNamed)
{
    const std::size_t count = stores(m_root / "count").size();
    for (std::size_t i = 0; i < count; ++i) {
        auto all = stores(home("", "unreadable"));
        const Store& s = all[i];
        SCOPED_TRACE(s.name);
        filefaults::makeUnreadable(s.file, s.mended());
        const auto before = filefaults::standing(s.file);
        std::optional<core::UnreadFile> u;
        {
            filefaults::HeldByPermissions held;
            if (filefaults::readable(s.file))
                GTEST_SKIP() << "this thread reads a file of mode 0000 (no capability to drop)";
            u = s.start();
        }
        ASSERT_TRUE(u) << "the card names it";
        expectWhole(*u, before, s);
    }
}

// A link the user keeps in a store's place that leads to nothing yet: not a
// file refused, and the store's save goes through it, the link staying.
TEST_F(UserFiles, ALinkToNothingStaysALink)
{
    const std::size_t count = stores(m_root / "count").size();
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path h = home("", "link");
        auto all = stores(h);
        const Store& s = all[i];
        SCOPED_TRACE(s.name);
        const fs::path target = h / "dotfiles" / s.file.filename();
        fs::create_directories(target.parent_path());
        filefaults::linkTo(target, s.file);
        const auto u = s.start();
        if (s.name == ".protect_key") {
            // A key is never taken through a link: named, where it is.
            ASSERT_TRUE(u);
            EXPECT_EQ(u->path, s.file);
            EXPECT_TRUE(fs::is_symlink(s.file));
            continue;
        }
        EXPECT_FALSE(u) << ui::unreadLine(*u);
        if (!s.save)
            continue;
        ASSERT_TRUE(s.save());
        EXPECT_TRUE(fs::is_symlink(s.file)) << "the link stays the user's";
        EXPECT_TRUE(fs::is_regular_file(target)) << "the save went through it";
    }
}

// A file mended while the program runs (put back whole where the store keeps
// it, after the start refused it) is taken: merged under the run's own
// change at the next save, or read at the next read.
TEST_F(UserFiles, AFileMendedWhileRunningIsTaken)
{
    const std::size_t count = stores(m_root / "count").size();
    for (std::size_t i = 0; i < count; ++i) {
        auto all = stores(home("", "mend"));
        const Store& s = all[i];
        SCOPED_TRACE(s.name);
        const std::string good = s.mended();
        fs::create_directories(s.file.parent_path());
        std::ofstream(s.file, std::ios::binary) << "{damaged";
        if (s.name == ".protect_key")
            ::chmod(s.file.c_str(), 0600);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(core::writeFileAtomic(s.file, good));
        if (s.mendAtRead) {
            EXPECT_TRUE(s.tookMend());
        }
        if (s.save && s.keepsMend) {
            auto saved = s.save();
            ASSERT_FALSE(saved) << "the run's change is said not to be saved";
            EXPECT_TRUE(saved.error().is(core::ErrChangedOnDisk)) << saved.error().message();
            EXPECT_TRUE(s.tookMend()) << "the user's file stays";
        } else if (s.save) {
            ASSERT_TRUE(s.save()) << "the run's save goes on";
        }
        if (!s.mendAtRead) {
            EXPECT_TRUE(s.tookMend());
        }
    }
}

// The card's advice followed after the run's own first save: a good copy
// put back under the store's name. The next save never writes over it
// unseen: a store of keys takes it under the run's own change, a store of
// one record keeps it and says the run's change is not saved.
TEST_F(UserFiles, AFilePutBackAfterTheRunsOwnSaveIsNeverReplacedUnseen)
{
    const std::size_t count = stores(m_root / "count").size();
    for (std::size_t i = 0; i < count; ++i) {
        auto all = stores(home("", "put-back"));
        const Store& s = all[i];
        if (!s.save || s.inPlace)
            continue;
        SCOPED_TRACE(s.name);
        const std::string good = s.mended();
        fs::create_directories(s.file.parent_path());
        std::ofstream(s.file, std::ios::binary) << "{damaged";
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.save()) << "the store writes its own at once";
        ASSERT_TRUE(core::writeFileAtomic(s.file, good));
        auto saved = s.save();
        if (s.keepsMend) {
            ASSERT_FALSE(saved);
            EXPECT_TRUE(saved.error().is(core::ErrChangedOnDisk)) << saved.error().message();
            EXPECT_FALSE(ui::fileFailureWords(saved.error()).empty());
            EXPECT_EQ(core::readFile(s.file).value_or(""), good) << "the user's file stays byte for byte";
        } else {
            ASSERT_TRUE(saved) << saved.error().message();
        }
        EXPECT_TRUE(s.tookMend());
    }
}

// A full disk at a save: the old file stays whole, and every failure is
// said, the second as the first.
TEST_F(UserFiles, AFullDiskAtASaveLeavesTheOldFileAndIsToldEveryTime)
{
    const std::size_t count = stores(m_root / "count").size();
    std::string why;
    for (std::size_t i = 0; i < count && why.empty(); ++i) {
        const fs::path h = home("", "full");
        auto all = stores(h);
        const Store& s = all[i];
        if (!s.save)
            continue;
        SCOPED_TRACE(s.name);
        std::string old;
        std::vector<std::string> said;
        why = filefaults::onFullDisk(s.file.parent_path(), 256 << 10,
            [&] {
                if (s.name == ".protect_key")
                    return;
                ASSERT_TRUE(core::writeFileAtomic(s.file, s.mended()));
                old = core::readFile(s.file).value();
            },
            [&] {
                (void)s.start();
                for (int k = 0; k < 2; ++k) {
                    auto saved = s.save();
                    ASSERT_FALSE(saved);
                    said.push_back(saved.error().message());
                }
                if (!old.empty()) {
                    EXPECT_EQ(core::readFile(s.file).value_or(""), old);
                }
            });
        if (!why.empty())
            break;
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], said[1]) << "the second failure is told as the first";
    }
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
}

} // namespace
