#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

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
// the start goes on without a script, says why to the operator and in the
// script window, and leaves the state file as it was for the next start.
TEST_F(StateFile, AScriptThatCanNoLongerBeReadLeavesNoneAndSaysWhy)
{
    ASSERT_TRUE(m->load(file.string()));
    settle();
    m->setPretranslation(0, "泰语", "ก");
    const auto saved = core::readFile(m->statePath());
    ASSERT_TRUE(saved);
    speechscript::fixtures::writeBytes(file, std::string(1u << 20, '|'));
    touch(file);
    restart();
    EXPECT_FALSE(m->script());
    const std::string why = "上次的讲稿「稿.md」没有载入：讲稿表格有一行超过 1000 格，请确认选的是讲稿";
    EXPECT_EQ(notices, std::vector<std::string> { why });
    EXPECT_EQ(std::get<0>(m->aiStatus()), why);
    EXPECT_EQ(linesWith("speech_script_restore_failed").size(), 1u);
    EXPECT_EQ(core::readFile(m->statePath()), saved);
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
