#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <thread>

#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/TableScript.h"
#include "internal/speechscript/TemplateDocx.h"
#include "internal/ui/script/ScriptFunctions.h"
#include "tests/ui/script/ScriptManagerFixture.h"

namespace {

using namespace scripttest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A table script the rules read back: 中文 and 英语 columns, `rows` rows.
void writeScriptFile(const fs::path& path, int rows, const std::string& tag = "")
{
    std::string text = "| 中文 | 英语 |\n|---|---|\n";
    for (int i = 0; i < rows; ++i)
        text += "| 第" + std::to_string(i) + "句今天天气很好" + tag + " | Sentence " + std::to_string(i) + " the weather is fine |\n";
    speechscript::fixtures::writeBytes(path, text);
}

class StateFile : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        file = dir.path("稿.md");
        writeScriptFile(file, 3);
    }
    // A second start: a new manager on the same home restores the file.
    void restart()
    {
        build();
        m->restore();
        settle();
    }
    void touch(const fs::path& p)
    {
        struct timespec times[2] = { { 0, UTIME_NOW }, { 1'000'000'000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    fs::path file;
};

TEST_F(StateFile, KeysInOrderWithEmptiesLeftOut)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    Json j = state();
    std::vector<std::string> keys;
    for (const auto& [k, _] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "path", "mod_time", "enabled", "strict", "script" }));
    EXPECT_EQ(j["path"], file.string());
    EXPECT_EQ(j["mod_time"].get<std::int64_t>(), ui::fileModTime(file.string()));
    EXPECT_EQ(j["enabled"], true);
    EXPECT_EQ(j["strict"], false);
    EXPECT_EQ(fs::status(m->statePath()).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(m->statePath().parent_path()).permissions() & fs::perms::all, fs::perms(0700));

    m->setSpoken({ "中文", "英语" });
    m->setWindows({ "英语" });
    m->setUnitText(2, "英语", "Changed");
    m->setUnitText(0, "中文", "改过");
    m->setUnitText(2, "中文", "也改过");
    m->setPretranslation(1, "泰语", "ก");
    j = state();
    keys.clear();
    for (const auto& [k, _] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "path", "mod_time", "enabled", "strict", "pretranslations", "edits", "script", "spoken", "windows" }));
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const auto& e : j["edits"])
        order.emplace_back(e["unit"].get<std::int64_t>(), e["lang"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::string>> { { 0, "中文" }, { 2, "中文" }, { 2, "英语" } }));

    m->clear();
    EXPECT_FALSE(fs::exists(m->statePath()));
    restart();
    EXPECT_FALSE(m->script());
}

TEST_F(StateFile, AnUnchangedFileBringsEverythingBack)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setStrict(true);
    m->setUnitText(1, "中文", "改过的句子");
    m->setPretranslation(0, "泰语", "ก");
    m->setPretranslation(0, "日语", "あ");
    // A list shorter than the script is dropped on restore.
    Json j = state();
    j["pretranslations"]["日语"] = Json::array({ "あ" });
    j["edits"].push_back(Json { { "unit", 0 }, { "lang", "English" }, { "text", "not taken" } });
    core::writeFileAtomic(m->statePath(), j.dump(2));
    setTargets({ "泰语" });
    withEndpoint = false;
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_TRUE(m->strict());
    EXPECT_TRUE(m->enabled());
    EXPECT_EQ(m->script()->Units[1].Text.at("中文"), "改过的句子");
    EXPECT_EQ(m->translation(0, "泰语"), "ก");
    EXPECT_EQ(m->translation(0, "日语"), "");
    EXPECT_EQ(m->script()->Units[0].Text.at("英语").find("not taken"), std::string::npos);
    EXPECT_EQ(state()["edits"].size(), 2u); // the restore itself writes nothing
}

// Scripts at names that are not UTF-8 (GBK bytes, as archives made on
// Chinese systems give), the main one and one appended: their names are kept
// byte for byte, so the next start finds both unchanged and brings the
// script back with its edit, not as a file that is gone.
TEST_F(StateFile, ScriptsAtNamesOfAnyBytesComeBackUnchanged)
{
    const fs::path gbk = dir.path("\xbd\xb2\xb8\xe5.md");        // 讲稿 in GBK
    const fs::path more = dir.path("\xd7\xb7\xbc\xd3.md");       // 追加 in GBK
    writeScriptFile(gbk, 3);
    writeScriptFile(more, 2, "（追加）");
    ASSERT_TRUE(m->load(gbk.string()));
    settle();
    ASSERT_TRUE(m->appendParsed(more.string(), ui::parseScriptFile(more.string()).value(), core::Error(), {}));
    settle();
    m->setUnitText(1, "中文", "改过的句子");
    notices.clear();
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->script()->Path, gbk.string());
    EXPECT_EQ(m->script()->Units.size(), 5u);
    EXPECT_EQ(m->script()->Units[1].Text.at("中文"), "改过的句子");
    EXPECT_TRUE(notices.empty()) << notices[0];
    EXPECT_NE(std::get<0>(m->aiStatus()), "原稿文件找不到了，用的是上次保存的讲稿");
}

// A state the user keeps as a link (into a folder of their own) is restored
// through it, saved through it and cleared at its end: the link stays.
TEST_F(StateFile, AStateKeptAsALinkStaysALink)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    const fs::path own = dir.path("dotfiles") / "speech_script.json";
    fs::create_directories(own.parent_path());
    fs::rename(m->statePath(), own);
    fs::create_symlink(own, m->statePath());
    restart();
    ASSERT_TRUE(m->script());
    m->setStrict(true);
    EXPECT_TRUE(fs::is_symlink(m->statePath()));
    EXPECT_EQ(state()["strict"], true);
    // Cleared: the state at the link's end goes, the link stays; the next
    // script is saved through it again.
    m->clear();
    settle();
    EXPECT_TRUE(fs::is_symlink(m->statePath()));
    EXPECT_FALSE(fs::exists(own));
    ASSERT_TRUE(m->load(file.string()));
    settle();
    EXPECT_TRUE(fs::is_symlink(m->statePath()));
    EXPECT_EQ(state()["path"], file.string());
}

TEST_F(StateFile, ATouchedFileIsReadAgainByRules)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setStrict(true);
    m->setUnitText(1, "中文", "改过的句子");
    m->setPretranslation(0, "泰语", "ก");
    writeScriptFile(file, 4, "（新）");
    touch(file);
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->script()->Units.size(), 4u);
    EXPECT_NE(m->script()->Units[1].Text.at("中文"), "改过的句子");
    EXPECT_EQ(m->translation(0, "泰语"), "");
    EXPECT_TRUE(m->strict());
    EXPECT_FALSE(std::get<2>(m->aiStatus()));
}

// A start whose script file changed reads it again only once the UI thread
// runs the task the start posted, and then on a job: until the new script is
// in, the script window says the file is read and nothing of the run writes
// over the state file the re-read takes back. A quit before that leaves the
// file as it was; an import meanwhile wins over the re-read; a FIFO in the
// script's place is refused unopened and the saved copy serves.
TEST_F(StateFile, AChangedScriptIsReadAgainOffTheStartAndNothingWritesOverItsStateMeanwhile)
{
    const fs::path other = dir.path("另一份.md");
    writeScriptFile(other, 2, "（别的）");
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setPretranslation(0, "泰语", "ก");
    writeScriptFile(file, 4, "（新）");
    touch(file);
    const auto saved = core::readFile(m->statePath());
    ASSERT_TRUE(saved);

    enum class Then { Read, Quit, Import, Fifo };
    for (Then then : { Then::Quit, Then::Import, Then::Read, Then::Fifo }) {
        SCOPED_TRACE(static_cast<int>(then));
        if (then == Then::Fifo) {
            fs::remove(file);
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        build();
        m->restore();
        // Nothing is read yet: the UI thread has the task that starts it.
        EXPECT_FALSE(m->script());
        EXPECT_EQ(std::get<0>(m->aiStatus()), "正在读取「稿.md」…");
        m->setStrict(true);
        m->setWindows({ "英语" });
        EXPECT_EQ(core::readFile(m->statePath()), saved);
        switch (then) {
        case Then::Quit:
            m->shutdown();
            settle();
            EXPECT_FALSE(m->script());
            EXPECT_EQ(core::readFile(m->statePath()), saved);
            break;
        case Then::Import:
            ASSERT_TRUE(m->load(other.string()));
            settle();
            ASSERT_TRUE(m->script());
            EXPECT_EQ(m->script()->Path, other.string());
            EXPECT_EQ(state()["path"], other.string());
            core::writeFileAtomic(m->statePath(), *saved);
            break;
        case Then::Read:
            settle();
            ASSERT_TRUE(m->script());
            EXPECT_EQ(m->script()->Units.size(), 4u);
            EXPECT_EQ(m->translation(0, "泰语"), "");
            EXPECT_EQ(std::get<0>(m->aiStatus()), "");
            // The next save writes the new state.
            m->setStrict(true);
            EXPECT_EQ(state()["script"]["Units"].size(), 4u);
            core::writeFileAtomic(m->statePath(), *saved);
            break;
        case Then::Fifo:
            settle();
            ASSERT_TRUE(m->script());
            EXPECT_EQ(m->script()->Units.size(), 3u);
            EXPECT_EQ(m->translation(0, "泰语"), "ก");
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_TRUE(notices[0].starts_with("讲稿文件「稿.md」读不了（")) << notices[0];
            EXPECT_NE(notices[0].find("not a regular file (a FIFO)"), std::string::npos) << notices[0];
            break;
        }
    }
}

TEST_F(StateFile, AMovedFileKeepsTheSavedScript)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setUnitText(1, "中文", "改过的句子");
    m->setPretranslation(0, "泰语", "ก");
    fs::rename(file, dir.path("别处.md"));
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->script()->Units[1].Text.at("中文"), "改过的句子");
    EXPECT_EQ(m->translation(0, "泰语"), "ก");
    EXPECT_EQ(std::get<0>(m->aiStatus()), "原稿文件找不到了，用的是上次保存的讲稿");
    // The next save keeps it.
    m->setStrict(true);
    EXPECT_EQ(state()["edits"].size(), 1u);
    EXPECT_EQ(state()["pretranslations"]["泰语"][0], "ก");
}

TEST_F(StateFile, ASavedScriptWithoutUnitsIsReadByRulesWithItsEdits)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setUnitText(2, "中文", "改过的句子");
    Json j = state();
    j["script"]["Units"] = Json::array();
    core::writeFileAtomic(m->statePath(), j.dump(2));
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->script()->Units.size(), 3u);
    EXPECT_EQ(m->script()->Units[2].Text.at("中文"), "改过的句子");
}

// The script file became one that is refused (a line of a million bars):
// like a file that is gone, the saved script serves with its edits and
// pre-translations, and the operator hears which file did not read.
TEST_F(StateFile, AScriptThatCanNoLongerBeReadServesFromTheSavedCopyAndSaysWhich)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setPretranslation(0, "泰语", "ก");
    const auto saved = core::readFile(m->statePath());
    ASSERT_TRUE(saved);
    speechscript::fixtures::writeBytes(file, std::string(1u << 20, '|'));
    touch(file);
    restart();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->translation(0, "泰语"), "ก");
    const std::string why = "讲稿文件「稿.md」读不了（讲稿表格有一行超过 1000 格，请确认选的是讲稿），用的是上次保存的讲稿";
    EXPECT_EQ(notices, std::vector<std::string> { why });
    EXPECT_EQ(std::get<0>(m->aiStatus()), why);
    EXPECT_EQ(core::readFile(m->statePath()), saved);
}

// What the state file holds, byte for byte, or what stands in its place.
std::string onDisk(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return "(none)";
    if (!S_ISREG(st.st_mode))
        return "(not a file)";
    auto text = core::readFile(p);
    return text ? *text : "(unreadable)";
}

// A script file of the saved state that no longer reads (a Word file
// replaced by something else, the main one or one appended): the saved
// script serves with every edit and pre-translation, the operator hears
// which file, every switch and the next start keep all of it, and the file
// put back as it was is the script again with everything.
TEST_F(StateFile, AScriptFileThatNoLongerReadsKeepsEveryEditThroughSwitchesAndStarts)
{
    const fs::path a = dir.path("a.docx");
    const fs::path b = dir.path("b.docx");
    struct Case {
        const char* name;
        const fs::path* spoilt;
    } cases[] = { { "the appended file", &b }, { "the main file", &a } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script eight = twoLanguages(8);
        Script three = twoLanguages(3);
        ASSERT_TRUE(speechscript::WriteTemplateDocx(&eight, a));
        ASSERT_TRUE(speechscript::WriteTemplateDocx(&three, b));
        setTargets({ "泰语" });
        build();
        ASSERT_TRUE(m->load(a.string()));
        settle();
        ASSERT_TRUE(m->appendParsed(b.string(), speechscript::ParseDocx(b.string()).value(), core::Error(), {}));
        settle();
        const std::size_t units = m->script()->Units.size();
        ASSERT_EQ(units, 11u);
        m->setUnitText(0, "中文", "改过的第一段");
        m->setPretranslation(9, "泰语", "ก");
        const auto original = core::readFile(*c.spoilt).value();
        const auto savedTime = fs::last_write_time(*c.spoilt);
        speechscript::fixtures::writeBytes(*c.spoilt, "not a zip");

        for (int start = 0; start < 2; ++start) {
            notices.clear();
            restart();
            ASSERT_TRUE(m->script());
            EXPECT_EQ(m->script()->Units.size(), units);
            EXPECT_EQ(m->script()->Units[0].Text.at("中文"), "改过的第一段");
            EXPECT_EQ(m->translation(9, "泰语"), "ก");
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("讲稿文件「" + c.spoilt->filename().string() + "」读不了"), std::string::npos) << notices[0];
            // The switches of the script window write the state again.
            m->setStrict(start == 0);
            m->setEnabled(start == 0);
            settle();
            EXPECT_EQ(state()["script"]["Units"].size(), units);
            EXPECT_EQ(state()["edits"].size(), 1u);
            EXPECT_EQ(state()["files"].size(), 1u);
        }
        // Put back as it was: the script again, with everything.
        speechscript::fixtures::writeBytes(*c.spoilt, original);
        fs::last_write_time(*c.spoilt, savedTime);
        notices.clear();
        restart();
        ASSERT_TRUE(m->script());
        EXPECT_EQ(m->script()->Units.size(), units);
        EXPECT_EQ(m->script()->Units[0].Text.at("中文"), "改过的第一段");
        EXPECT_TRUE(notices.empty()) << notices[0];
        m->clear();
    }
}

// A state file that cannot be read itself (cut short, a script of more
// units than a script has, a FIFO in its place) is set aside whole at start
// and named for the start-up card where it now is; script mode goes on
// without it, and what the operator loads next is saved as usual, never
// over the copy set aside.
TEST_F(StateFile, AStateFileThatCannotBeReadIsSetAsideAndScriptModeGoesOn)
{
    const fs::path other = dir.path("另一份.md");
    writeScriptFile(other, 2, "（别的）");
    std::vector<core::UnreadFile> damaged;
    struct Case {
        std::string name;
        std::function<void(const fs::path& state)> damage;
        std::string why; // how the notice begins
    } cases[] = {
        { "the state file cut short",
            [&](const fs::path& state) {
                auto text = core::readFile(state);
                ASSERT_TRUE(text);
                speechscript::fixtures::writeBytes(state, text->substr(0, text->size() - 3));
            },
            "上次保存的讲稿状态没有载入：内容已损坏" },
        { "a script of more units than a script has",
            [&](const fs::path& state) {
                auto text = core::readFile(state);
                ASSERT_TRUE(text);
                Json j = Json::parse(*text);
                j["script"]["Units"] = Json::array();
                for (std::size_t u = 0; u <= speechscript::MaxScriptUnits; ++u)
                    j["script"]["Units"].push_back(Json::object());
                ASSERT_TRUE(core::writeFileAtomic(state, j.dump(2)));
            },
            "上次保存的讲稿状态没有载入：讲稿太长（超过 100000 段），请确认选的是讲稿" },
        { "a FIFO in its place",
            [&](const fs::path& state) {
                fs::remove(state);
                ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
            },
            "上次保存的讲稿状态没有载入：这里是一个管道" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        setTargets({ "泰语" });
        ASSERT_TRUE(m->load(file.string()));
        settle();
        m->setUnitText(1, "中文", "改过的句子");
        ASSERT_NO_FATAL_FAILURE(c.damage(m->statePath()));
        const std::string before = onDisk(m->statePath());
        notices.clear();
        build();
        Hooks h = hooks();
        h.stateFileDamaged = [&](const core::UnreadFile& u) { damaged.push_back(u); };
        setHooks(std::move(h));
        damaged.clear();
        m->restore();
        settle();
        ASSERT_FALSE(m->script());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].starts_with(c.why)) << notices[0];
        EXPECT_EQ(std::get<0>(m->aiStatus()), notices[0]);
        ASSERT_EQ(damaged.size(), 1u);
        const fs::path aside = m->statePath().string() + ".bad";
        EXPECT_EQ(damaged[0].path, aside);
        EXPECT_EQ(onDisk(aside), before) << "not a byte lost";
        EXPECT_EQ(onDisk(m->statePath()), "(none)");

        // Script mode goes on: what is loaded now is saved, the copy aside
        // stays as it was.
        ASSERT_TRUE(m->load(other.string()));
        settle();
        m->setStrict(true);
        EXPECT_EQ(state()["path"], other.string());
        EXPECT_EQ(m->stateNote(), "");
        EXPECT_EQ(onDisk(aside), before);
        m->clear();
        fs::remove(aside);
    }
}

// A script file of more short sentences than a script may have units, named
// by a state without a saved copy of it (as the one-line files of millions
// of "Hello world. "): nothing of the sentences is made, the state is set
// aside whole, and the start says why.
TEST_F(StateFile, AStartWithAScriptPastTheUnitCapSaysWhyAndSetsTheStateAside)
{
    const fs::path big = dir.path("one line.txt");
    std::string line;
    for (std::size_t i = 0; i <= speechscript::MaxScriptUnits; ++i)
        line += "Hello world. ";
    speechscript::fixtures::writeBytes(big, line);
    const std::string saved
        = Json { { "path", big.string() }, { "mod_time", 0 }, { "enabled", true }, { "strict", false } }.dump(2);
    ASSERT_TRUE(core::writeFileAtomic(m->statePath(), saved));
    restart();
    EXPECT_FALSE(m->script());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(
        "上次保存的讲稿状态没有载入：它记着的讲稿「one line.txt」读不了（讲稿句子太多（超过 100000 句），请确认选的是讲稿）"))
        << notices[0];
    m->setEnabled(true);
    m->setStrict(true);
    EXPECT_EQ(core::readFile(m->statePath().string() + ".bad"), saved);
}

// A script past what the state's reader takes is never written (the old
// file stays), and neither is an append that would take the script there;
// the operator is told.
TEST_F(StateFile, NoStateIsWrittenThatItsReaderWouldRefuse)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    const auto saved = core::readFile(m->statePath());
    ASSERT_TRUE(saved);

    Script many;
    many.Path = dir.path("很长.md").string();
    many.Langs = { "中文" };
    many.Units.resize(speechscript::MaxScriptUnits + 1, Unit { .Text = { { "中文", "好" } } });
    notices.clear();
    m->loadScript(std::move(many), {});
    settle();
    EXPECT_EQ(core::readFile(m->statePath()), saved);
    const std::string why = "讲稿没有保存：讲稿太长（超过 100000 段），请确认选的是讲稿（上次保存的留着）";
    EXPECT_EQ(notices, std::vector<std::string> { why });
    EXPECT_EQ(m->stateNote(), why);
    EXPECT_EQ(linesWith("speech_script_save_failed").size(), 1u);

    // A script just under the cap, and an append that would pass it.
    Script under;
    under.Path = file.string();
    under.Langs = { "中文" };
    under.Units.resize(speechscript::MaxScriptUnits - 1, Unit { .Text = { { "中文", "好" } } });
    m->loadScript(std::move(under), {});
    settle();
    EXPECT_EQ(m->stateNote(), "");
    const auto kept = core::readFile(m->statePath());
    ASSERT_TRUE(kept);
    EXPECT_EQ(state()["script"]["Units"].size(), speechscript::MaxScriptUnits - 1);
    auto appended = m->appendParsed(file.string(), speechscript::ParseDocx(file.string()).value(), core::Error(), {});
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message(), "讲稿太长（超过 100000 段），请确认选的是讲稿");
    EXPECT_EQ(m->script()->Units.size(), speechscript::MaxScriptUnits - 1);
    EXPECT_EQ(core::readFile(m->statePath()), kept);
}

// A save that fails (the disk full, the folder gone bad) reaches the
// operator on the status line and in the script window, each time; the
// file keeps what it held; the next save that works clears the note.
TEST_F(StateFile, AFailedSaveIsToldAndTheOldFileStays)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    const fs::path folder = m->statePath().parent_path();
    struct Case {
        std::string name;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::string cause; // in the notice
    } cases[] = {
        { "a write cut short",
            [&] {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit { static_cast<rlim_t>(fs::file_size(m->statePath()) / 2), RLIM_INFINITY };
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            },
            [] {
                rlimit limit { RLIM_INFINITY, RLIM_INFINITY };
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
                ::signal(SIGXFSZ, SIG_DFL);
            },
            "文件太大" },
        { "the folder a file",
            [&] {
                fs::rename(folder, dir.path("moved"));
                speechscript::fixtures::writeBytes(folder, "");
            },
            [&] {
                fs::remove(folder);
                fs::rename(dir.path("moved"), folder);
            },
            "路径中有一段不是文件夹" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        const auto saved = core::readFile(m->statePath());
        ASSERT_TRUE(saved);
        ASSERT_NO_FATAL_FAILURE(c.spoil());
        m->setStrict(true);
        m->setPretranslation(0, "泰语", std::string(4096, 'x'));
        settle();
        ASSERT_NO_FATAL_FAILURE(c.mend());
        ASSERT_EQ(notices.size(), 2u);
        for (const auto& n : notices) {
            EXPECT_TRUE(n.starts_with("讲稿没有保存：")) << n;
            EXPECT_NE(n.find(c.cause), std::string::npos) << n;
            EXPECT_TRUE(n.ends_with("（上次保存的留着）")) << n;
        }
        EXPECT_EQ(m->stateNote(), notices.back());
        EXPECT_EQ(core::readFile(m->statePath()), saved);
        // The disk works again: the next save holds every change made.
        m->setStrict(false);
        settle();
        EXPECT_EQ(m->stateNote(), "");
        EXPECT_EQ(notices.size(), 2u);
        EXPECT_EQ(state()["pretranslations"]["泰语"][0], std::string(4096, 'x'));
    }
}

// Worker threads: a pre-translation finishing while the UI thread edits.
class StateRace : public ManagerTest {
protected:
    StateRace()
        : ManagerTest(true)
    {
    }
};

TEST_F(StateRace, TheNewerStateIsWhatStaysOnDisk)
{
    const fs::path file = dir.path("稿.md");
    writeScriptFile(file, 30);
    setTargets({ "泰语" });
    fake.setReplyFunction([](const fakes::ChatCall& call) { return translateAll(call); });
    ASSERT_TRUE(m->load(file.string()));
    for (int i = 0; i < 30; ++i)
        m->setUnitText(i, "中文", "改过" + std::to_string(i));
    for (int i = 0; i < 6000 && m->pretranslationNote() != "泰语：已提前翻好"; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m->pretranslationNote(), "泰语：已提前翻好");
    m->shutdown();
    const Json j = state();
    EXPECT_EQ(j["edits"].size(), 30u);
    EXPECT_EQ(j["pretranslations"]["泰语"].size(), 30u);
    EXPECT_EQ(j["script"]["Units"][29]["Text"]["中文"], "改过29");
}

} // namespace
