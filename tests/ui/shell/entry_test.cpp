// The entry's steps and status, and the damaged settings files: found,
// kept without replacing an earlier copy, listed.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/core/Utf8.h"
#include "internal/installation/InstallTree.h"
#include "internal/platform/UninstallEntry.h"
#include "internal/ui/shell/DamagedFiles.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/shell/Run.h"
#include "tests/FileFaults.h"

namespace {

namespace fs = std::filesystem;

TEST(Entry, StepsRunInOrderAndAnErrorIsStatusOne)
{
    std::vector<std::string> steps;
    struct Recorded final : ui::EntryStepsPort {
        std::vector<std::string>& steps;
        explicit Recorded(std::vector<std::string>& s)
            : steps(s)
        {
        }
        void ensureConsoleEncoding() override { steps.push_back("code_pages"); }
        bool housekeeping(const fs::path& dir, std::string_view version) override
        {
            steps.push_back("housekeeping " + std::string(version));
            EXPECT_FALSE(dir.empty());
            return goOn;
        }
        bool goOn = true;
    } s { steps };
    EXPECT_EQ(ui::programMain(s, [&]() -> core::Result<> {
        steps.push_back("run");
        return {};
    }),
        0);
    EXPECT_EQ(steps, (std::vector<std::string> { "code_pages", "housekeeping 1.1.17", "run" }));
    EXPECT_EQ(ui::programMain(s, []() -> core::Result<> { return core::fail("json: syntax error"); }), 1);
    // A start the housekeeping stops never runs.
    steps.clear();
    s.goOn = false;
    EXPECT_EQ(ui::programMain(s, [&]() -> core::Result<> {
        steps.push_back("run");
        return {};
    }),
        1);
    EXPECT_EQ(steps, (std::vector<std::string> { "code_pages", "housekeeping 1.1.17" }));
    struct None final : ui::EntryStepsPort {
        void ensureConsoleEncoding() override { }
        bool housekeeping(const fs::path&, std::string_view) override { return true; }
    } none;
    EXPECT_EQ(ui::programMain(none, [] { return core::Result<> {}; }), 0);
}

// The program's own steps reach the user's uninstall entry under
// $XDG_DATA_HOME: an update in place refreshes the registered version.
TEST(Entry, ProgramStepsKeepTheUninstallEntryCurrent)
{
    core::ManualClock clock;
    char tmpl[] = "/tmp/shell-entry-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path programDir = root / "program";
    fs::create_directories(programDir);
    std::ofstream(programDir / "沐澜声AI同传翻译") << "program";
    const fs::path entry = platform::uninstallEntryPathIn(root / "data");
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << R"({"InstallLocation":")" << programDir.string() << R"(","DisplayVersion":"1.0.0","Publisher":"x"})";

    const auto steps = ui::programEntrySteps(
        core::Environment { { "XDG_DATA_HOME", (root / "data").string() }, { "TMPDIR", root.string() } }, clock,
        [] { return std::time_t(0); });
    steps->ensureConsoleEncoding();
    EXPECT_TRUE(steps->housekeeping(programDir, ui::AppVersion));

    auto values = platform::fileUninstallEntry(entry)->values();
    ASSERT_TRUE(values) << values.error().message();
    EXPECT_EQ((*values)["DisplayVersion"], ui::AppVersion);
    EXPECT_EQ((*values)["Publisher"], "x");
    // Nothing to recover: not even the update log is opened.
    EXPECT_FALSE(fs::exists(root / "simulTalk_updater.log"));
    fs::remove_all(root);
}

// An update the helper left cut short in the program's folder is rolled
// back before anything else of the start reads it, and the update log says
// so.
TEST(Entry, TheStartUndoesAnUpdateCutShort)
{
    core::ManualClock clock;
    char tmpl[] = "/tmp/shell-entry-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path programDir = root / "program";
    const fs::path staging = root / "staging";
    fs::create_directories(programDir);
    fs::create_directories(staging / "assets");
    std::ofstream(programDir / "沐澜声AI同传翻译") << "old program";
    std::ofstream(programDir / "a.txt") << "old a";
    std::ofstream(staging / "a.txt") << "new a";
    std::ofstream(staging / "assets" / "b.txt") << "new b";
    std::ofstream(staging / "沐澜声AI同传翻译") << "new program";

    // The helper's copy, killed once the first old file is kept aside.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto tree = installation::InstallTree::open(programDir, [](std::string_view point, int) {
            if (point == "kept-aside")
                ::raise(SIGKILL);
        });
        if (tree) {
            (void)tree->makeFolder("assets");
            (void)tree->stageFile("a.txt", staging / "a.txt");
            (void)tree->stageFile("assets/b.txt", staging / "assets" / "b.txt");
            (void)tree->stageFile("沐澜声AI同传翻译", staging / "沐澜声AI同传翻译");
            (void)tree->apply();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(programDir / ".simulTalk_update.journal"));

    const auto steps = ui::programEntrySteps(
        core::Environment { { "XDG_DATA_HOME", (root / "data").string() }, { "TMPDIR", root.string() } }, clock,
        [] { return std::time_t(0); });
    EXPECT_TRUE(steps->housekeeping(programDir, ui::AppVersion));

    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(programDir))
        names.push_back(fs::relative(e.path(), programDir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.txt", "沐澜声AI同传翻译" }));
    EXPECT_EQ(core::readFile(programDir / "a.txt").value(), "old a");
    EXPECT_EQ(core::readFile(programDir / "沐澜声AI同传翻译").value(), "old program");
    const auto log = core::readFile(root / "simulTalk_updater.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("上次更新没有完成：已恢复为更新前的文件（3 个），并删除了更新留下的临时文件"), std::string::npos) << *log;
    fs::remove_all(root);
}

// While the update helper, or another start, works on the program's folder,
// a start stops before it reads anything there, and the update log says why.
TEST(Entry, TheStartStopsWhileTheFolderIsBeingUpdated)
{
    core::ManualClock clock;
    char tmpl[] = "/tmp/shell-entry-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path programDir = root / "program";
    fs::create_directories(programDir);
    std::ofstream(programDir / "a.txt") << "old a";
    std::ofstream(root / "a.txt") << "new a";
    const auto steps = ui::programEntrySteps(
        core::Environment { { "XDG_DATA_HOME", (root / "data").string() }, { "TMPDIR", root.string() } }, clock,
        [] { return std::time_t(0); });
    {
        auto run = installation::InstallTree::open(programDir);
        ASSERT_TRUE(run) << run.error().message();
        ASSERT_TRUE(run->stageFile("a.txt", root / "a.txt"));
        EXPECT_FALSE(steps->housekeeping(programDir, ui::AppVersion));
        EXPECT_EQ(core::readFile(programDir / "a.txt").value(), "old a");
        const auto log = core::readFile(root / "simulTalk_updater.log");
        ASSERT_TRUE(log);
        EXPECT_NE(log->find("另一个更新助手或本程序的另一次启动正在更新安装目录"), std::string::npos) << *log;
    }
    // Once the run is over the start goes on.
    EXPECT_TRUE(steps->housekeeping(programDir, ui::AppVersion));
    fs::remove_all(root);
}

struct DamagedTest : ::testing::Test {
    fs::path dir = [] {
        char tmpl[] = "/tmp/shell-damaged-XXXXXX";
        return fs::path(::mkdtemp(tmpl));
    }();
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

// Every settings file the start reads through its own store is listed
// when that store refuses it, for a value it cannot take as much as for
// broken JSON: set aside whole (the voice settings, which the program never
// writes, left where they are), named where they are now, and the card's
// text stays valid UTF-8 whatever bytes the file or the folder's name hold.
TEST_F(DamagedTest, EverySettingsFileItsStoreRefusesIsSetAsideAndListed)
{
    // Text that starts like a byte order mark read through the wrong code
    // page: the parser stops at the first byte of a two-byte character.
    const std::string brokenStart = "\xC3\xAF{}";
    struct Case {
        const char* file; // under the home folder
        std::string text;
        bool damaged;
    };
    const Case cases[] = {
        { ".simulTalk/translator.json", R"({"baidu": {"timeout_ms": "soon"}})", true },
        { ".simulTalk/translator.json", brokenStart, true },
        { ".simulTalk/translator.json", R"({"provider": "deepl"})", false },
        { ".simulTalk/asr_qwen.json", R"({"sample_rate": -1e300})", true },
        { ".simulTalk/asr_qwen.json", brokenStart, true },
        { ".simulTalk/asr_qwen.json", R"({"sample_rate": 16000})", false },
        { ".simulTalk/asr_dashscope.json", R"({"sample_rate": -1e300})", true },
        { ".simulTalk/asr_dashscope.json", R"({"max_sentence_silence": 1e300})", true },
        { ".simulTalk/asr_dashscope.json", brokenStart, true },
        { ".simulTalk/asr_dashscope.json", R"({"enabled": true, "sample_rate": 16000})", false },
        { ".simulTalk/asr_azure.json", R"({"enabled": -1e300})", true },
        { ".simulTalk/asr_azure.json", brokenStart, true },
        { ".simulTalk/asr_azure.json", R"({"enabled": true})", false },
        { ".simulTalk/tts_qwen_audio.json", R"({"sample_rate": -1e300})", true },
        { ".simulTalk/tts_qwen_audio.json", brokenStart, true },
        { ".simulTalk/tts_qwen_audio.json", R"({"sample_rate": 24000})", false },
        { "fonts/configs/language_fonts.json", R"({"version": -1e300})", true },
        { "fonts/configs/language_fonts.json", brokenStart, true },
        { "fonts/configs/language_fonts.json", R"({"version": 1, "languages": {}})", false },
        // The home folder's name is not UTF-8.
        { "h\xE9/.simulTalk/asr_dashscope.json", R"({"sample_rate": -1e300})", true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + core::utf8::toValid(c.text));
        const fs::path root = dir / std::to_string(n++);
        const std::string file(c.file);
        const fs::path home = file.starts_with("h\xE9") ? root / "h\xE9" : root;
        const fs::path path = root / file;
        fs::create_directories(path.parent_path());
        write(path, c.text);
        const core::Environment env { { "HOME", home.string() }, { "SIMUL_TALK_CONFIG_DIR", (root / "fonts").string() } };

        const auto found = ui::checkStartSettingsFiles(env, {});
        ASSERT_EQ(found.size(), c.damaged ? 1u : 0u) << (found.empty() ? "" : ui::unreadLine(found[0]));
        if (!c.damaged) {
            EXPECT_EQ(core::readFile(path).value(), c.text) << "a file that reads is left as it is";
            continue;
        }
        const bool onlyRead = path.filename() == "tts_qwen_audio.json";
        EXPECT_EQ(found[0].original, path);
        EXPECT_EQ(found[0].path, onlyRead ? path : fs::path(path.string() + ".bad"));
        EXPECT_EQ(core::readFile(found[0].path).value(), c.text) << "not a byte lost";
        const auto words = ui::unreadWords(found[0]);
        EXPECT_TRUE(core::utf8::valid(words.why + words.todo));
        EXPECT_EQ(words.why.find("json"), std::string::npos) << "the operator's words, not the parser's: " << words.why;
        const auto card = ui::damagedFilesMessage(found);
        EXPECT_TRUE(core::utf8::valid(card)) << core::utf8::toValid(card);
        EXPECT_NE(card.find(found[0].path.filename().string() + ": "), std::string::npos) << card;
    }
    // No file at all: nothing listed (the embedded defaults serve).
    const core::Environment empty { { "HOME", (dir / "none").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "none").string() } };
    EXPECT_TRUE(ui::checkStartSettingsFiles(empty, {}).empty());
}

// Every settings file that is there but cannot be read is listed, never
// waited on, and not a byte of it lost where it now is: one the user cannot
// read (left root-owned by a run under sudo), a FIFO, a link to an endless
// device, a gibibyte of holes. A settings file kept as a link to a file of
// the user's is read through it and stays.
TEST_F(DamagedTest, EverySettingsFileThatCannotBeReadIsListedWhereItIsNow)
{
    const char* const files[] = { ".simulTalk/translator.json", ".simulTalk/asr_qwen.json", ".simulTalk/asr_dashscope.json",
        ".simulTalk/asr_azure.json", ".simulTalk/tts_qwen_audio.json", "fonts/configs/language_fonts.json" };
    auto kinds = filefaults::hostileFiles(R"({"enabled": true})");
    kinds.push_back({ "link to the user's file",
        [this](const fs::path& p) {
            const fs::path dotfiles = p.parent_path().parent_path() / ("dotfiles-" + p.filename().string());
            fs::create_directories(dotfiles.parent_path());
            write(dotfiles, R"({})");
            filefaults::linkTo(dotfiles, p);
        },
        nullptr });
    int n = 0;
    for (const auto& kind : kinds) {
        for (const char* file : files) {
            SCOPED_TRACE(std::string(kind.name) + " " + file);
            const fs::path root = dir / std::to_string(n++);
            const fs::path path = root / file;
            kind.make(path);
            const auto before = filefaults::standing(path);
            const core::Environment env { { "HOME", root.string() }, { "SIMUL_TALK_CONFIG_DIR", (root / "fonts").string() } };
            std::vector<core::UnreadFile> found;
            {
                filefaults::HeldByPermissions held;
                found = ui::checkStartSettingsFiles(env, {});
            }
            if (!kind.says) {
                EXPECT_TRUE(found.empty()) << ui::unreadLine(found[0]);
                EXPECT_EQ(filefaults::standing(path), before);
                EXPECT_TRUE(fs::is_symlink(path));
                continue;
            }
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].original, path);
            EXPECT_EQ(filefaults::standing(found[0].path), before) << "moved or left whole, never changed";
            EXPECT_FALSE(ui::unreadWords(found[0]).why.empty());
        }
    }
}

// The card names each file where it is now, why in the operator's words,
// and what to do.
TEST_F(DamagedTest, TheCardSaysWhereEachFileIsNowWhyAndWhatToDo)
{
    const std::vector<core::UnreadFile> files {
        { .path = "/h/translator.json.bad", .original = "/h/translator.json", .from = "/h/translator.json",
            .why = core::UnreadWhy::Refused, .fate = core::UnreadFate::SetAside },
        { .path = "/h/pending_corrections.dat", .original = "/h/pending_corrections.dat", .from = "/h/pending_corrections.dat",
            .why = core::UnreadWhy::Refused, .fate = core::UnreadFate::Kept,
            .refusal = { .words = "加密它的密钥现在不能用", .todo = "原样留着" } },
    };
    EXPECT_EQ(ui::damagedFilesMessage(files),
        "这些文件这次没有读取，里面的内容都原样保留着：\n"
        "/h/translator.json.bad: 内容已损坏或格式不对。已改名为 translator.json.bad 保留，这次按没有它继续；修好后改回原名 "
        "translator.json 即可再用\n"
        "/h/pending_corrections.dat: 加密它的密钥现在不能用。原样留着");
    ui::DamagedFiles all;
    all.add(files[0]);
    all.add(files[1]);
    all.add(files[0]);
    all.add(std::optional<core::UnreadFile> {});
    EXPECT_EQ(all.all().size(), 2u) << "a file is listed once";
}

} // namespace
