#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <condition_variable>
#include <cstdio>
#include <ranges>
#include <set>
#include <sstream>
#include <thread>

#include "internal/core/QuitDeadline.h"
#include "internal/core/Utf8.h"

#include "tests/ui/script/ScriptManagerFixture.h"

namespace {

using namespace scripttest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Pretranslation : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        setTargets({ "英语", "泰语" });
    }
    std::string thaiNote()
    {
        const std::string all = m->pretranslationNote();
        const auto at = all.find("泰语");
        return at == std::string::npos ? all : all.substr(at);
    }
};

TEST_F(Pretranslation, NotesGoFromWaitingThroughProgressToDone)
{
    std::vector<std::string> seen;
    fake.setReplyFunction([&](const fakes::ChatCall& call) {
        seen.push_back(thaiNote());
        return translateAll(call);
    });
    withEndpoint = false;
    setTargets({});
    m->loadScript(twoLanguages(57, true, dir.path("a.docx").string()), {});
    // New targets wait for the next check; only Thai: the English column is full.
    setTargets({ "英语", "泰语" });
    EXPECT_EQ(m->pretranslationNote(), "泰语：等待提前翻译");
    EXPECT_EQ(m->pretranslatedLangs(), std::vector<std::string> { "泰语" });
    m->retryPretranslations();
    settle();
    EXPECT_EQ(m->pretranslationNote(), "泰语：提前翻译失败：没有可用的大模型服务");
    withEndpoint = true;
    m->retryPretranslations();
    EXPECT_EQ(m->pretranslationNote(), "泰语：提前翻译中…");
    settle();
    EXPECT_EQ(m->pretranslationNote(), "泰语：已提前翻好");
    EXPECT_NE(std::ranges::find(seen, "泰语：提前翻译中 10/57"), seen.end()) << ::testing::PrintToString(seen);
    EXPECT_EQ(m->translation(3, "Thai"), "泰语:" + twoLanguages(57).Units[3].Text["中文"]);
    EXPECT_EQ(m->translation(3, "英语"), twoLanguages(57).Units[3].Text["英语"]);
    EXPECT_EQ(state()["pretranslations"]["泰语"].size(), 57u);
    EXPECT_EQ(linesWith("speech_script_pretranslate_done lang=\"泰语\" got=57 err=<nil>").size(), 1u);
}

TEST_F(Pretranslation, TargetsAndTheTextAUnitShows)
{
    setTargets({ "en" });
    m->loadScript(twoLanguages(4), {});
    EXPECT_TRUE(m->pretranslatedLangs().empty());
    EXPECT_EQ(m->pretranslationNote(), "");

    // Two blank English texts make English a target; the rest stays the script's.
    Script s = twoLanguages(4);
    s.Units[1].Text["英语"] = " ";
    s.Units[2].Text.erase("英语");
    fake.setReplyFunction([](const fakes::ChatCall& call) { return translateAll(call); });
    m->loadScript(s, {});
    EXPECT_EQ(m->pretranslatedLangs(), std::vector<std::string> { "en" });
    settle();
    EXPECT_EQ(m->translation(1, "英语"), "en:" + s.Units[1].Text["中文"]);
    EXPECT_EQ(m->translation(0, "英语"), s.Units[0].Text["英语"]);
    EXPECT_EQ(m->pretranslationNote(), "en：已提前翻好");
}

TEST_F(Pretranslation, FailuresAndMissingUnits)
{
    fake.setReplyFunction([](const fakes::ChatCall&) { return answer(""); });
    m->loadScript(twoLanguages(57, true, dir.path("a.docx").string()), {});
    settle();
    EXPECT_TRUE(thaiNote().starts_with("泰语：提前翻译失败：")) << thaiNote();
    EXPECT_FALSE(state().contains("pretranslations"));
    // The after-push check leaves a failed language alone; the others restart it.
    const auto calls = pretranslateCalls();
    m->ensurePretranslationsAfterPush();
    settle();
    EXPECT_EQ(pretranslateCalls(), calls);
    EXPECT_FALSE(m->missingPretranslations());

    const Script s = twoLanguages(57);
    const std::set<std::string> blanks { s.Units[4].Text.at("中文"), s.Units[30].Text.at("中文"), s.Units[56].Text.at("中文") };
    fake.setReplyFunction([&](const fakes::ChatCall& call) {
        return translateAll(call, [&](const std::string& src) { return blanks.contains(src); });
    });
    m->ensurePretranslations();
    settle();
    EXPECT_GT(pretranslateCalls(), calls);
    EXPECT_EQ(thaiNote(), "泰语：有 3 段没翻好，这几段现场用 AI 实时翻译（点「重新提前翻译」可以再试）");
    const auto partly = pretranslateCalls();
    m->ensurePretranslations();
    settle();
    EXPECT_EQ(pretranslateCalls(), partly);
    m->retryPretranslations();
    settle();
    EXPECT_GT(pretranslateCalls(), partly);
}

TEST_F(Pretranslation, EditsOfScriptAndOtherLanguages)
{
    fake.setReplyFunction([](const fakes::ChatCall& call) { return translateAll(call); });
    m->loadScript(twoLanguages(5, true, dir.path("a.docx").string()), {});
    settle();
    auto tracker = m->trackerFor("中文");
    const int recognition = recognitionChanges;
    m->setUnitText(2, "中文", "  新的第二句话  ");
    runUI();
    EXPECT_EQ(m->script()->Units[2].Text.at("中文"), "新的第二句话");
    EXPECT_NE(m->trackerFor("中文"), tracker);
    EXPECT_EQ(recognitionChanges, recognition + 1);
    EXPECT_EQ(state()["edits"][0]["text"], "新的第二句话");

    // Spaces around the same text change nothing.
    const int notices = changes;
    m->setUnitText(2, "中文", " 新的第二句话 ");
    m->setUnitText(1, "泰语", " 泰语译文 ");
    EXPECT_EQ(runUI(), 0);
    EXPECT_EQ(changes, notices);
    EXPECT_EQ(m->translation(1, "泰语"), "泰语译文");
    EXPECT_EQ(state()["pretranslations"]["泰语"][1], "泰语译文");
    EXPECT_EQ(state()["edits"].size(), 1u);
}

TEST_F(Pretranslation, AnOldScriptsResultIsDropped)
{
    std::vector<std::string> during;
    // The load runs on the fake's thread and closes the request that called
    // it: the test's side can be idle before that load has returned.
    std::promise<void> reloaded;
    auto reloadDone = reloaded.get_future();
    fake.setReplyFunction([&](const fakes::ChatCall& call) {
        if (during.empty()) {
            during.push_back("load");
            Script next = twoLanguages(3);
            next.Langs.push_back("泰语");
            for (auto& u : next.Units)
                u.Text["泰语"] = "泰文";
            m->loadScript(next, {});
            reloaded.set_value();
        }
        return translateAll(call);
    });
    m->loadScript(twoLanguages(20), {});
    settle();
    ASSERT_EQ(reloadDone.wait_for(60s), std::future_status::ready);
    settle();
    EXPECT_EQ(m->script()->Units.size(), 3u);
    EXPECT_EQ(m->translation(0, "泰语"), "泰文");
    EXPECT_TRUE(m->pretranslatedLangs().empty());
    EXPECT_TRUE(linesWith("speech_script_pretranslate_done").empty());
}

// Real worker threads: a held request is stopped, or outlived by its script.
class HeldJobs : public ManagerTest {
protected:
    HeldJobs()
        : ManagerTest(true)
    {
    }
    void SetUp() override
    {
        ManagerTest::SetUp();
        setTargets({ "泰语" });
        fakes::ChatReply r;
        r.hold = true;
        fake.setDefaultReply(r);
    }
    bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }
};

TEST_F(HeldJobs, StopEndsAPretranslationThatRestartsOnlyOnRetry)
{
    m->loadScript(twoLanguages(3), {});
    ASSERT_TRUE(fake.waitForInFlight(1));
    const auto progress = m->progress();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].name, "泰语");
    m->stop();
    ASSERT_TRUE(waitUntil([&] { return m->progress().empty(); }));
    EXPECT_TRUE(fake.waitForInFlight(0));
    EXPECT_EQ(m->pretranslationNote(), "泰语：已停止");
    const auto calls = fake.callCount();
    m->ensurePretranslations();
    EXPECT_TRUE(m->progress().empty());
    m->retryPretranslations();
    EXPECT_EQ(m->progress().size(), 1u);
    EXPECT_TRUE(fake.waitForCalls(calls + 1));
}

TEST_F(HeldJobs, ALoadDropsTheRunningAnalysisAndClosesItsRequests)
{
    setTargets({});
    const fs::path file = dir.path("稿.txt");
    speechscript::fixtures::writeBytes(file, "大家好，欢迎来到今天的发布会。\nGood morning and welcome to the launch.\n");
    auto first = ui::parseScriptFile(file.string());
    ASSERT_TRUE(first);
    // The speaker's Japanese is not in the file: the rules need the model.
    m->loadScript(*first, { "日语" });
    ASSERT_TRUE(waitUntil([&] { return fake.inFlight() > 0; }));
    EXPECT_TRUE(std::get<1>(m->aiStatus()));
    EXPECT_TRUE(std::get<0>(m->aiStatus()).starts_with("稿子里没读到讲者会说的日语，")) << std::get<0>(m->aiStatus());
    // A second analysis while one runs does nothing.
    const auto running = m->aiStatus();
    const auto calls = fake.callCount();
    m->analyzeNow();
    EXPECT_EQ(m->aiStatus(), running);
    EXPECT_EQ(fake.callCount(), calls);

    m->loadScript(twoLanguages(2), {});
    EXPECT_TRUE(fake.waitForInFlight(0));
    ASSERT_TRUE(waitUntil([&] { return !std::get<1>(m->aiStatus()); }));
    EXPECT_EQ(std::get<0>(m->aiStatus()), "");
    EXPECT_EQ(m->script()->Units.size(), 2u);
    EXPECT_FALSE(std::get<2>(m->aiStatus()));
}

TEST(ScriptNeedsAI, ReasonsByCoverage)
{
    speechscript::fixtures::TempDir dir;
    const fs::path file = dir.path("a.txt");
    std::string line;
    for (int i = 0; i < 100; ++i)
        core::utf8::append(line, static_cast<char32_t>(0x6000 + i));
    speechscript::fixtures::writeBytes(file, line + "\n");
    auto covering = [&](int n) {
        Script s;
        s.Langs = { "中文" };
        s.Units.push_back(Unit { .Text = { { "中文", std::string(core::utf8::firstRunes(line, n)) } } });
        return s;
    };
    const Script s59 = covering(59), s60 = covering(60);
    EXPECT_EQ(ui::scriptNeedsAI(file.string(), &s59, {}), "规则只读到 59% 的内容");
    EXPECT_EQ(ui::scriptNeedsAI(file.string(), &s60, {}), "");
    EXPECT_EQ(ui::scriptNeedsAI(file.string(), &s60, { "中文", "英语", "日语" }), "稿子里没读到讲者会说的英语、日语");
    EXPECT_EQ(ui::scriptNeedsAI(file.string(), nullptr, {}), "规则没读到中文");
    EXPECT_EQ(ui::scriptNeedsAI(dir.path("none.txt").string(), &s60, { "英语" }), "");
}

class Preparation : public ManagerTest {
protected:
    // A file of `zhLines` numbered Chinese lines, the first `enLines` of
    // them each followed by its English line, then the short line
    // "谢谢大家。" when `closing`.
    fs::path writeSpeech(int zhLines, int enLines, bool closing)
    {
        const fs::path file = dir.path("稿.txt");
        std::string text;
        for (int i = 0; i < zhLines; ++i) {
            text += zh(i) + "\n";
            if (i < enLines)
                text += en(i) + "\n";
        }
        speechscript::fixtures::writeBytes(file, text + (closing ? "谢谢大家。\n" : ""));
        return file;
    }
    // Numbered from 100: every line of a language weighs the same.
    static std::string zh(int i) { return "今天第" + std::to_string(100 + i) + "位来宾讲到我们今年的成果和明年的计划。"; }
    static std::string en(int i) { return "Guest " + std::to_string(100 + i) + " spoke of our results and plans."; }
    // The script the rules would have read: the first `zhUnits` Chinese
    // lines, those of the first `enLines` with their English, and the
    // closing line.
    static Script rulesScript(const fs::path& file, int zhUnits, int enLines, bool closing)
    {
        Script s;
        s.Path = file.string();
        s.Langs = enLines > 0 ? std::vector<std::string> { "中文", "英语" } : std::vector<std::string> { "中文" };
        for (int i = 0; i < zhUnits; ++i) {
            Unit u { .Row = i + 1, .Text = { { "中文", zh(i) } } };
            if (i < enLines)
                u.Text["英语"] = en(i);
            s.Units.push_back(std::move(u));
        }
        if (closing)
            s.Units.push_back(Unit { .Row = zhUnits + 1, .Text = { { "中文", "谢谢大家。" } } });
        return s;
    }
    // The model's analysis: each asked line for which `take` holds becomes a
    // unit of its own, in the language its writing shows.
    void analyseLines(std::function<bool(const std::string&)> take)
    {
        fake.setReplyFunction([take = std::move(take)](const fakes::ChatCall& call) {
            EXPECT_EQ(fakes::kindOf(call), fakes::ChatKind::Analyze);
            nlohmann::json units = nlohmann::json::array();
            std::istringstream lines(call.user);
            for (std::string line; std::getline(lines, line);) {
                int n = 0;
                int used = 0;
                if (std::sscanf(line.c_str(), "[%d] %n", &n, &used) != 1 || used == 0)
                    continue;
                const std::string text = line.substr(static_cast<std::size_t>(used));
                if (!take(text))
                    continue;
                const char* lang = ui::textScriptLang(text) == "英语" ? "英语" : "中文";
                units.push_back({ { "section", "" }, { "texts", { { lang, { n } } } } });
            }
            return answer(nlohmann::json { { "units", units } }.dump());
        });
    }
    std::string note() { return std::get<0>(m->aiStatus()); }
    bool analysed() { return std::get<2>(m->aiStatus()); }
};

constexpr std::string_view keptOut = "AI 整理的结果不如原来读到的完整，保留原来的，请在下面列表里核对 Word 稿";

TEST_F(Preparation, AnAutomaticAnalysisNoBetterThanTheRulesIsKeptOutAManualOneIsTaken)
{
    const fs::path file = writeSpeech(10, 0, false);
    // The rules read half of the file; the model finds the same half.
    analyseLines([](const std::string& text) {
        return std::ranges::any_of(std::views::iota(0, 5), [&](int i) { return text == zh(i); });
    });
    m->loadScript(rulesScript(file, 5, 0, false), {});
    const auto rules = m->script();
    settle();
    EXPECT_EQ(fake.callCount(), 1u);
    EXPECT_EQ(note(), "规则只读到 50% 的内容，" + std::string(keptOut));
    EXPECT_EQ(m->script(), rules);
    EXPECT_FALSE(analysed());
    EXPECT_FALSE(std::get<1>(m->aiStatus()));

    m->analyzeNow();
    settle();
    EXPECT_EQ(note(), "已用 AI 整理好稿子：共 5 段（中文），请在下面列表里核对");
    EXPECT_NE(m->script(), rules);
    EXPECT_EQ(m->script()->Path, file.string());
    EXPECT_TRUE(analysed());
    EXPECT_TRUE(state()["analyzed"].get<bool>());
}

// A manual analysis is kept out when it misses a language the rules read
// (even with more text), or covers more than 0.02 of the text less.
TEST_F(Preparation, AManualAnalysisWorseThanTheRulesIsKeptOut)
{
    struct Case {
        const char* name;
        int zhLines, enLines, rulesZh;
        std::function<bool(const std::string&)> take;
        bool kept;
    };
    const Case cases[] = {
        { "every line", 10, 10, 10, [](const std::string&) { return true; }, true },
        { "all but the short closing line", 10, 10, 10, [](const std::string& t) { return t != "谢谢大家。"; }, true },
        { "one English line less", 10, 10, 10, [](const std::string& t) { return t != en(3); }, false },
        // The rules read three quarters of the Chinese and the English; the
        // model all of the Chinese and no English.
        { "more Chinese, no English", 40, 3, 30, [](const std::string& t) { return ui::textScriptLang(t) != "英语"; }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeSpeech(c.zhLines, c.enLines, true);
        const auto calls = fake.callCount();
        m->loadScript(rulesScript(file, c.rulesZh, c.enLines, true), {});
        settle();
        ASSERT_EQ(fake.callCount(), calls) << "the rules read enough: no automatic analysis";
        const auto rules = m->script();
        analyseLines(c.take);
        m->analyzeNow();
        settle();
        if (c.kept) {
            EXPECT_NE(m->script(), rules);
            EXPECT_TRUE(analysed());
            EXPECT_TRUE(note().starts_with("已用 AI 整理好稿子：")) << note();
        } else {
            EXPECT_EQ(m->script(), rules);
            EXPECT_FALSE(analysed());
            EXPECT_EQ(note(), keptOut);
        }
    }
}

// Below 60 % of the text read by rules the model is asked; from 60 % on only
// long units would go to it.
TEST_F(Preparation, AutomaticAnalysisStartsBelowSixtyPercent)
{
    const fs::path file = writeSpeech(100, 0, false);
    // The model finds what the rules read: the automatic run keeps it out.
    analyseLines([](const std::string& text) {
        return std::ranges::any_of(std::views::iota(0, 59), [&](int i) { return text == zh(i); });
    });
    m->loadScript(rulesScript(file, 60, 0, false), {});
    settle();
    EXPECT_EQ(fake.callCount(), 0u);
    EXPECT_EQ(note(), "");
    m->loadScript(rulesScript(file, 59, 0, false), {});
    settle();
    EXPECT_GE(fake.callCount(), 1u);
    EXPECT_EQ(note(), "规则只读到 59% 的内容，" + std::string(keptOut));
}

TEST_F(Preparation, ExportNamesAndFolders)
{
    const fs::path file = dir.path("开幕式.docx");
    Script s = twoLanguages(2, true, file.string());
    s.Title = "开幕致辞：";
    m->loadScript(s, {});
    auto a = m->exportTemplate();
    auto b = m->exportTemplate();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, dir.path("开幕式_标准模板.docx").string());
    EXPECT_EQ(*b, dir.path("开幕式_标准模板_2.docx").string());
    auto back = ui::parseScriptFile(*a);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Title, "开幕式");
    EXPECT_EQ(back->Units.size(), 2u);

    // A meeting plan's script goes into the documents folder, made when missing.
    const fs::path plan = home() / ".simulTalk" / "meeting_plans" / "7_abcdef12" / "讲稿.docx";
    m->loadScript(twoLanguages(1, true, plan.string()), {});
    auto c = m->exportTemplate();
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(*c, (home() / "Documents" / "讲稿_标准模板.docx").string());
    EXPECT_TRUE(fs::exists(*c));
    // The documents folder the desktop records wins.
    fs::create_directories(home() / ".config");
    speechscript::fixtures::writeBytes(home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    auto d = m->exportTemplate();
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(*d, (home() / "文档" / "讲稿_标准模板.docx").string());
    EXPECT_TRUE(fs::exists(*d));
    EXPECT_EQ(linesWith("speech_script_export_template").size(), 4u);
}

TEST_F(Preparation, LoadAndAppend)
{
    withEndpoint = false;
    EXPECT_FALSE(m->load(dir.path("missing.docx").string()));
    EXPECT_FALSE(m->script());
    // Appending with no script is an import; an unreadable file with no model fails.
    const core::Error unread("读不出来");
    auto failed = m->appendParsed("x.docx", std::nullopt, unread, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "读不出来");
    ASSERT_TRUE(m->appendParsed(dir.path("a.docx").string(), twoLanguages(2, true, dir.path("a.docx").string()), {}, {}));
    ASSERT_TRUE(m->script());
    auto tracker = m->trackerFor("中文");
    tracker->SetPosition(1);
    Script more = twoLanguages(3, true, dir.path("b.docx").string());
    more.Spoken = { "英语" };
    ASSERT_TRUE(m->appendParsed(dir.path("b.docx").string(), more, {}, { "中文" }));
    EXPECT_EQ(m->script()->Units.size(), 5u);
    EXPECT_EQ(m->trackerFor("中文")->Position(), 1);
    EXPECT_EQ(m->sourceFiles(), (std::vector<std::string> { "a.docx", "b.docx" }));
    EXPECT_EQ(m->spoken(), std::vector<std::string> { "中文" });
    EXPECT_EQ(state()["files"][0]["path"], dir.path("b.docx").string());
    m->analyzeNow();
    EXPECT_EQ(std::get<0>(m->aiStatus()), "AI 整理要用大模型服务，现在没有可用的（请确认已登录、后台配好了翻译接口）");
    EXPECT_FALSE(std::get<1>(m->aiStatus()));
}

} // namespace

// Work handed to script mode (the script window's reading of a file) is
// one of its jobs: a shutdown requests its stop and waits for it under the
// quit's deadline. One that takes its stop ends the shutdown at once; one
// that ignores it is named once, when the deadline of the quit's request
// passes, and the shutdown returns then (not a bound later of its own).
TEST_F(HeldJobs, AShutdownStopsHandedWorkAndNamesWhatIgnoresItsStop)
{
    std::mutex endMu;
    std::vector<std::pair<core::QuitDeadline::Fault, core::TimePoint>> ends;
    auto deadline = std::make_shared<core::QuitDeadline>(clock, 5s, [&](const core::QuitDeadline::Fault& f) {
        std::lock_guard lk(endMu);
        ends.emplace_back(f, clock.now());
    });
    {
        core::QuitDeadline::Scope entered(deadline);
        build();
    }
    std::atomic<bool> stopped { false };
    std::latch started(2);
    auto release = std::make_shared<std::atomic<bool>>(false);
    m->runJob(&runner, "speech_script_read_file", [&](std::stop_token stop) {
        started.count_down();
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lk(mu);
        cv.wait(lk, stop, [] { return false; });
        stopped = true;
    });
    m->runJob(&runner, "speech_script_verify", [&started, release](std::stop_token) {
        started.count_down();
        while (!*release)
            std::this_thread::sleep_for(1ms);
    });
    started.wait();
    const auto asked = clock.now();
    deadline->arm("console_close");
    auto outlived = std::async(std::launch::async, [&] { return m->shutdown(); });
    ASSERT_TRUE(waitUntil([&] { return deadline->running() == std::vector<std::string> { "speech_script_verify" }; }));
    EXPECT_TRUE(stopped);
    clock.advance(5s);
    ASSERT_EQ(outlived.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(outlived.get(), std::vector<std::string> { "speech_script_verify" });
    {
        std::lock_guard lk(endMu);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].second, asked + 5s);
        EXPECT_EQ(ends[0].first.running, std::vector<std::string> { "speech_script_verify" }) << "named once";
    }
    bool ran = false;
    m->runJob(nullptr, "speech_script_read_file", [&](std::stop_token) { ran = true; });
    EXPECT_FALSE(ran) << "no job after the shutdown";
    *release = true;
    EXPECT_TRUE(waitUntil([&] { return m->shutdown().empty(); })) << "the job has ended now";
}
