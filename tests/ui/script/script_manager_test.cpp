/*
 * Drives a speech script manager through its public calls and checks what can be seen from
 * outside: the saved state file, queued announcements, log lines, trackers and the language chosen
 * for recognised text. Tests usually load a small script, change one setting or ask about one
 * text, then compare the answer. Announcements pass through a queue, so runUI() or settle() has to
 * run before counters and log lines are compared. Two tests swap in their own hooks to show that
 * the manager can be called again from inside its callbacks. One table test covers the
 * writing-system detection on its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "tests/ui/script/ScriptManagerFixture.h"

namespace {

using namespace scripttest;
using namespace std::chrono_literals;

class ScriptManager : public ManagerTest { };

// What each operation saves, checks and announces.
TEST_F(ScriptManager, OperationsSaveCheckAndNotifyAsTheTableSays)
{
    withEndpoint = false; // a pre-translation check shows as an immediate failure line
    setTargets({ "泰语" });
    struct Row {
        const char* name;
        std::function<void(ui::SpeechScriptManager&)> op;
        // Whether the state file exists once the operation is done; without a script it must be
        // gone.
        bool fileAfter;
        // True when the operation starts a pre-translation check, seen as one more start line in
        // the log.
        bool ensure;
        // Notices from the operation itself. The failed pre-translation adds two, so the loading
        // row must raise the counter by 1 + 2 = 3, while SetStrict raises it by 1.
        int notices;
        int recognition;
    };
    // The rows run in this order on one manager, and each starts from what the row before left.
    // Moving Clear up would leave the later rows without a script, and the strict mode set here is
    // checked again after the loop.
    const Row rows[] = {
        { "LoadScript", [&](auto& m) { m.loadScript(twoLanguages(3, true, dir.path("a.docx").string()), {}); }, true, true, 1, 1 },
        { "SetSpoken", [](auto& m) { m.setSpoken({ "中文", "英语" }); }, true, false, 1, 1 },
        { "SetWindows", [](auto& m) { m.setWindows({ "英语" }); }, true, false, 1, 0 },
        { "SetStrict", [](auto& m) { m.setStrict(true); }, true, false, 1, 0 },
        { "SetEnabled off", [](auto& m) { m.setEnabled(false); }, true, false, 1, 1 },
        { "SetEnabled on", [](auto& m) { m.setEnabled(true); }, true, true, 1, 1 },
        { "ResetProgress", [](auto& m) { m.resetProgress(); }, true, false, 1, 0 },
        { "Clear", [](auto& m) { m.clear(); }, false, false, 1, 1 },
        { "SetEnabled without a script", [](auto& m) { m.setEnabled(true); }, false, false, 1, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = linesWith("speech_script_pretranslate_start").size();
        const int notices = changes, recognition = recognitionChanges;
        row.op(*m);
        // Runs the queued announcements; comparing the counters before this would miss them.
        runUI();
        EXPECT_EQ(std::filesystem::exists(m->statePath()), row.fileAfter);
        EXPECT_EQ(linesWith("speech_script_pretranslate_start").size() - before, row.ensure ? 1u : 0u);
        // A failed pre-translation also announces itself.
        EXPECT_EQ(changes - notices, row.notices + (row.ensure ? 2 : 0));
        EXPECT_EQ(recognitionChanges - recognition, row.recognition);
    }
    // The last row asked for script mode to be on, yet it reads as off because no script is
    // loaded.
    EXPECT_FALSE(m->enabled());
    // Clear keeps strict mode; a load switches it off.
    EXPECT_TRUE(m->strict());
    m->loadScript(twoLanguages(1, true, dir.path("a.docx").string()), {});
    EXPECT_FALSE(m->strict());
    EXPECT_TRUE(m->enabled());
}

TEST_F(ScriptManager, OperationsWithoutAScript)
{
    // Without a script the spoken list is not kept and nothing is queued.
    m->setSpoken({ "中文", "英语" });
    EXPECT_TRUE(m->spoken().empty());
    EXPECT_EQ(runUI(), 0);
    // Plants a state file so that its removal can be seen: setWindows() remembers the windows but,
    // with no script to save, leaves no file behind.
    core::writeFileAtomic(m->statePath(), "{}");
    m->setWindows({ "英语" });
    EXPECT_EQ(m->windows(), std::vector<std::string> { "英语" });
    EXPECT_FALSE(std::filesystem::exists(m->statePath()));
    EXPECT_FALSE(m->script());
    EXPECT_TRUE(m->sourceFiles().empty());
    EXPECT_EQ(m->translation(0, "英语"), "");
    EXPECT_FALSE(m->exportTemplate());
}

TEST_F(ScriptManager, LanguagesTermsAndWindowsFollowTheSpokenList)
{
    Script s = twoLanguages(2, true, "/稿/开幕.docx");
    s.Units[0].Text["中文"] = "欢迎来到OpenAI和DeepSeek的大会";
    s.Units[0].Text["英语"] = "Artificial Intelligence Summit";
    m->loadScript(s, {});
    m->setWindows({ "English" });
    // One spoken language: the given label alone, whatever it is.
    EXPECT_TRUE(m->recognitionTerms("日语").empty());
    EXPECT_FALSE(m->recognitionTerms("中文").empty());
    EXPECT_TRUE(m->multiLanguageSpeech().empty());
    // An English window alone is not enough: English is not spoken yet. Once "en" joins the spoken
    // list below, the same question is answered with true.
    EXPECT_FALSE(m->sourceWindow("英语"));

    m->setSpoken({ "中文", "日语" });
    EXPECT_EQ(m->recognitionLanguages(), (std::vector<std::string> { "中文", "日语" }));
    EXPECT_EQ(m->multiLanguageSpeech().size(), 2u);
    // English is asked for but not spoken. With two spoken languages the label no longer decides:
    // the result equals the terms of the Chinese column, at most 60.
    const auto terms = m->recognitionTerms("英语");
    EXPECT_LE(terms.size(), 60u);
    EXPECT_EQ(terms, s.Terms({ "中文" }, 60));
    m->setSpoken({ "中文", "en" });
    EXPECT_TRUE(m->sourceWindow("英语"));
    EXPECT_EQ(m->sourceFiles(), std::vector<std::string> { "开幕.docx" });

    m->setEnabled(false);
    EXPECT_TRUE(m->recognitionTerms("中文").empty());
    EXPECT_TRUE(m->recognitionLanguages().empty());
    EXPECT_FALSE(m->sourceWindow("英语"));
}

TEST_F(ScriptManager, TrackersAreMadeLazilyUnderTheColumnLabel)
{
    m->loadScript(twoLanguages(3), {});
    auto english = m->trackerFor("English");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->Lang(), "英语");
    // Different names of one language must reach the same tracker, or progress would be split
    // between two.
    EXPECT_EQ(m->trackerFor("en"), english);
    EXPECT_FALSE(m->trackerFor("日语"));
    english->SetPosition(2);
    // The reset rewinds the existing tracker, so a pointer taken earlier sees position 0.
    m->resetProgress();
    EXPECT_EQ(english->Position(), 0);
    // A new script starts with no tracker.
    m->loadScript(twoLanguages(3), {});
    EXPECT_NE(m->trackerFor("英语"), english);
}

// An acting hook that calls back into the manager finds the lock free.
TEST_F(ScriptManager, HooksThatCallBackDoNotDeadlock)
{
    auto h = hooks();
    int depth = 0;
    h.enqueue = [&](std::string_view, std::function<void()> fn) {
        // Runs the callback at once, inside the manager's own call, so a lock still held there
        // would hang. Only the first three run; later ones are counted and dropped, because
        // onChange calls setWindows(), which announces again and would otherwise recurse without
        // end.
        if (depth++ < 3)
            fn();
    };
    h.recognitionChanged = [&] { (void)m->recognitionLanguages(); };
    h.onChange = [&] {
        (void)m->enabled();
        (void)m->pretranslationNote();
        m->setWindows({ "英语" });
    };
    setHooks(h);
    m->loadScript(twoLanguages(2, true, dir.path("a.docx").string()), {});
    m->setStrict(true);
    EXPECT_GE(depth, 3);
    EXPECT_EQ(m->windows(), std::vector<std::string> { "英语" });
}

TEST(TextScriptLang, CountsEachWritingSystem)
{
    // Writing with no label, such as Cyrillic, Arabic, digits or punctuation, gives an empty
    // string. In the third case one kana counts 3 against two Chinese characters, so Japanese
    // wins.
    const std::pair<std::string, std::string> cases[] = {
        { "hello world", "英语" },
        { "你好", "中文" },
        { "你好の", "日语" },      // kana count three times
        { "中ก", "中文" },         // a tie goes to the label first in byte order
        { "สวัสดี", "泰语" },
        { "안녕하세요", "韩语" },
        { "မင်္ဂလာပါ", "缅甸语" },
        { "សួស្តី", "柬埔寨语" },
        { "Привет", "" },
        { "مرحبا", "" },
        { "123，。!", "" },
        { "Hello 你", "中文" },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(ui::textScriptLang(text), want) << text;
}

TEST_F(ScriptManager, RoutingOfRecognisedText)
{
    Script s = twoLanguages(2);
    s.Langs.push_back("日语");
    m->loadScript(s, { "中文", "英语" });
    struct Case {
        const char* current;
        const char* text;
        bool withEnglishColumn;
        const char* want;
    };
    // Text moves to another language only if its writing does not fit the current one and the
    // script has a column for the new one. French keeps Latin text and Japanese keeps pure Chinese
    // characters, but Russian gives Latin text up to English. Writing with no label changes
    // nothing.
    const Case cases[] = {
        { "中文", "good morning everyone", true, "英语" },
        { "中文", "good morning everyone", false, "中文" },
        { "法语", "good morning everyone", true, "法语" },
        { "俄语", "good morning everyone", true, "英语" },
        { "日语", "東京大学", true, "日语" },
        { "粤语", "东京大学", true, "粤语" },
        { "中文", "東京の", true, "日语" },
        { "中文", "Привет", true, "中文" },
        { "中文", "2024", true, "中文" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.text);
        Script t = s;
        // Both the language entry and the texts go, so no English column is left to route to.
        if (!c.withEnglishColumn) {
            t.Langs = { "中文", "日语" };
            for (auto& u : t.Units)
                u.Text.erase("英语");
        }
        m->loadScript(t, { c.current, "中文", "英语", "日语" });
        EXPECT_EQ(m->utteranceLanguage(c.current, c.text), c.want);
    }
    // One spoken language, or script mode off: nothing is routed.
    m->loadScript(s, { "中文" });
    // An empty result means no routing at all, unlike the cases above, where the current language
    // is returned.
    EXPECT_EQ(m->utteranceLanguage("中文", "good morning"), "");
    m->loadScript(s, { "中文", "英语" });
    EXPECT_EQ(m->utteranceLanguage("中文", "good morning"), "英语");
    m->setEnabled(false);
    EXPECT_EQ(m->utteranceLanguage("中文", "good morning"), "");
}

TEST_F(ScriptManager, LooksLikeScriptFallsBackToTheSourceTracker)
{
    Script s = twoLanguages(3);
    m->loadScript(s, {});
    EXPECT_TRUE(m->looksLikeScript(s.Units[1].Text["中文"], "中文"));
    // The label says Chinese, but the English line is still recognised from its own column.
    EXPECT_TRUE(m->looksLikeScript(s.Units[1].Text["英语"], "中文"));
    // Thai is no column: the source language's tracker judges.
    EXPECT_TRUE(m->looksLikeScript(s.Units[2].Text["中文"], "泰语"));
    EXPECT_FALSE(m->looksLikeScript("完全无关的另外一段内容比如说股票市场", "中文"));
    m->setEnabled(false);
    EXPECT_FALSE(m->looksLikeScript(s.Units[1].Text["中文"], "中文"));
}

TEST_F(ScriptManager, SwitchFragmentsOnlyWithAzureWithinSevenSeconds)
{
    m->loadScript(twoLanguages(1), {});
    // The strings sit on both sides of the length limits: 7 Chinese characters or 31 Latin letters
    // still pass, 8 or 32 do not.
    const std::string zh7 = "一二三四五六七", zh8 = "甲乙丙丁戊己庚辛";
    const std::string latin31(31, 'a'), latin32(32, 'a');
    EXPECT_FALSE(m->switchFragment(zh7)); // never matched yet
    m->noteScriptFinal();
    EXPECT_FALSE(m->switchFragment(zh7)); // qwen
    // Set after the match was noted: the engine counts when the question is asked.
    engine = "azure";
    // Exactly 7000 ms is still inside the window; the extra millisecond below ends it.
    clock.advance(7s);
    EXPECT_TRUE(m->switchFragment("你好你好你好你"));
    EXPECT_FALSE(m->switchFragment(zh8));
    EXPECT_TRUE(m->switchFragment(latin31));
    EXPECT_FALSE(m->switchFragment(latin32));
    clock.advance(1ms);
    EXPECT_FALSE(m->switchFragment("你好"));
}

// A host may ask script mode about itself from any of its calls: its facts
// are read and its diagnostics lines sent without the manager's lock held.
// Each call probes the manager from another thread; a probe that waits on
// the lock counts as held (the guard's minute only ends a hang).
TEST_F(ScriptManager, HostCallsComeWithoutTheManagersLock)
{
    std::atomic<int> probes { 0 };
    std::atomic<bool> held { false };
    std::mutex stuckMu;
    std::vector<std::future<std::int64_t>> stuck;
    auto probe = [&, manager = m.get()] {
        // After one stuck probe the rest return at once, so a failure costs one minute and not one
        // per hook call.
        if (held)
            return;
        auto f = std::async(std::launch::async, [manager] { return manager->lastShown(); });
        if (f.wait_for(60s) != std::future_status::ready) {
            held = true;
            std::lock_guard g(stuckMu);
            // The future of std::async waits for its task when destroyed. Destroyed here, it would
            // block the very call that holds the lock; kept in the list, it is destroyed only when
            // the test ends.
            stuck.push_back(std::move(f));
            return;
        }
        ++probes;
    };
    Hooks h = hooks();
    h.sourceLang = [this, probe] {
        probe();
        return source;
    };
    // The script already has a full English column, so this target leaves nothing to
    // pre-translate.
    h.targetLangs = [probe] {
        probe();
        return std::vector<std::string> { "英语" };
    };
    h.engine = [this, probe] {
        probe();
        return engine;
    };
    h.displayBlock = [probe] {
        probe();
        return std::string();
    };
    // The earlier diag is copied before it is replaced, so lines still reach the log that
    // linesWith() reads.
    h.diag = [probe, diag = h.diag](std::string_view line) {
        probe();
        diag(line);
    };
    setHooks(std::move(h));

    Script s = twoLanguages(3);
    m->loadScript(s, {});
    settle();
    ASSERT_TRUE(m->push(0));
    EXPECT_TRUE(m->matchFinalDrops(s.Units[1].Text["中文"], "中文"));
    EXPECT_TRUE(m->looksLikeScript(s.Units[2].Text["中文"], "中文"));
    EXPECT_FALSE(m->switchFragment("你好"));
    settle();

    EXPECT_FALSE(held);
    // Guards against an empty pass: with no hook called, the held flag would stay false as well.
    EXPECT_GT(probes, 0);
    EXPECT_EQ(m->lastShown(), 1);
    EXPECT_EQ(linesWith("speech_script_recognized").size(), 1u);
}

} // namespace
