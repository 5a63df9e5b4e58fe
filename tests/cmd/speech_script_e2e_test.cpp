// A speech script kept from the last session: the HOME holds a Word script
// with 中文 and 英语 columns and the state that names it, and the operator
// translates into 英语 and 日语. After logging in, the program takes the
// script back and has the chat service translate it ahead into 日语 only
// (the script has its own English) with the model service the account
// brings; the state keeps those texts, so the next start asks for nothing.
//
// Live following: with a restored script that holds the test speech's first
// two sentences, the 英语 window shows the script's own translations of
// those two without asking the chat service, and the third sentence, which
// the script lacks, is translated live; also when the recognition service
// opens its connection late. With a script that holds the whole speech,
// following sees every final, also one that repeats the unit just shown,
// and no pushed unit is ever sent to live translation.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "tests/cmd/ProgramFixture.h"
#include "internal/speechscript/ScriptJSON.h"
#include "internal/speechscript/TableScript.h"
#include "tests/cmd/SavedScript.h"
#include "tests/cmd/XWindows.h"
#include "tests/fakes/ChatPretranslation.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {

// The script of `rows` as a Word file in HOME, restored at start and on.
fs::path restoreScript(const fs::path& home, const std::vector<std::pair<std::string, std::string>>& rows,
    const std::string& targets)
{
    speechscript::Script script;
    script.Title = "年会致辞";
    script.Langs = { "中文", "英语" };
    for (const auto& [zh, en] : rows)
        script.Units.push_back(speechscript::Unit { .Row = static_cast<std::int64_t>(script.Units.size()) + 1,
            .Text = { { "中文", zh }, { "英语", en } } });
    const fs::path docx = home / "讲稿" / "年会致辞.docx";
    cmdtest::saveScriptForStart(home, script, docx, targets);
    return docx;
}

class SpeechScriptE2E : public cmdtest::FakeServicesFixture {
protected:
    std::vector<fakes::PretranslationAsk> pretranslationAsks()
    {
        std::vector<fakes::PretranslationAsk> out;
        for (const auto& c : services().chat().calls()) {
            if (auto ask = fakes::pretranslationAsk(c))
                out.push_back(*ask);
        }
        return out;
    }
    Json savedState() const
    {
        auto text = core::readFile(home.path / ".simulTalk" / "speech_script.json");
        return text ? Json::parse(*text, nullptr, false) : Json();
    }
    // With a restored script that holds the speech's first two sentences,
    // the 英语 window shows the script's own translations of those two
    // without asking the chat service, and the third is translated live.
    void theScriptIsFollowedLive()
    {
        const auto& speech = fakes::builtinSpeechScript();
        ASSERT_EQ(speech.size(), 3u);
        const std::vector<std::pair<std::string, std::string>> rows = {
            { speech[0].text, "Dear guests, welcome to our meeting." },
            { speech[1].text, "Our topic today is simultaneous interpretation." },
        };
        restoreScript(home.path, rows, "英语");

        auto child = start({ .diagnostics = true, .dashScopeKey = true });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
        const std::string english = windowTitled(*child, "英语");
        ASSERT_FALSE(english.empty());

        const std::string live = speech[2].translations.at("English");
        auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", english } },
            [&](const Json& j) { return joined(textsOf(j)).find(live) != std::string::npos; }, std::chrono::seconds(90));
        ASSERT_TRUE(shown) << everyWindowsTexts(*child) << joined(diagLines());
        // A window wraps its lines where it must: compared without the breaks.
        auto squeeze = [](std::string s) {
            std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
            return s;
        };
        const std::string texts = squeeze(joined(textsOf(*shown)));
        for (const auto& [zh, en] : rows) {
            EXPECT_NE(texts.find(squeeze(en)), std::string::npos) << en << " in\n" << texts;
            for (const auto& c : services().chat().calls())
                EXPECT_EQ(c.user.find(zh), std::string::npos) << "asked to translate " << zh;
        }
        EXPECT_EQ(texts.find(squeeze(speech[0].translations.at("English"))), std::string::npos) << texts;
        EXPECT_EQ(linesWith("speech_script_push"), 2u) << joined(diagLines());
        EXPECT_GE(linesWith("speech_script_offscript"), 1u) << joined(diagLines());
        quit(*child);
    }
};

TEST_F(SpeechScriptE2E, TheScriptsOwnTranslationsAreShownAndOffScriptSpeechIsTranslatedLive)
{
    theScriptIsFollowedLive();
}

// The recognition service answers the connection 3.5 s late, as on a busy
// machine: the program streams only from then on, with most of the first two
// sentences gone, and the service, hearing speech from its first byte,
// places its script as if the stream had begun with the recording. The
// script is followed all the same.
class SpeechScriptLateRecognitionE2E : public SpeechScriptE2E {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (!IsSkipped())
            useFakeServices({ .recognitionOpensAfter = std::chrono::milliseconds(3500) });
    }
};

TEST_F(SpeechScriptLateRecognitionE2E, TheScriptIsFollowedWhenTheConnectionOpensLate)
{
    theScriptIsFollowedLive();
}

TEST_F(SpeechScriptE2E, ARestoredScriptIsTranslatedAheadOnceIntoTheTargetItLacks)
{
    speechscript::Script script;
    script.Title = "年会致辞";
    script.Langs = { "中文", "英语" };
    const std::vector<std::pair<std::string, std::string>> rows = {
        { "各位来宾，大家上午好。", "Good morning, distinguished guests." },
        { "欢迎来到今年的年会。", "Welcome to this year's annual meeting." },
        { "祝大家度过愉快的一天。", "We wish you all a pleasant day." },
    };
    for (const auto& [zh, en] : rows)
        script.Units.push_back(speechscript::Unit { .Row = static_cast<std::int64_t>(script.Units.size()) + 1,
            .Text = { { "中文", zh }, { "英语", en } } });
    const fs::path docx = home.path / "讲稿" / "年会致辞.docx";
    ASSERT_NO_FATAL_FAILURE(cmdtest::saveScriptForStart(home.path, script, docx, "英语\n日语"));

    // The account's model service, handed out at login.
    web().setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "chat_completions" },
        { "api_key", std::string(fakes::FakeCredentials::openAIKey) }, { "endpoint", services().chat().endpoint() },
        { "model", "gpt-4o-mini" } } }));

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto translated = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        const Json s = savedState();
        return s.is_object() && s.contains("pretranslations") && s["pretranslations"].contains("日语");
    });
    ASSERT_TRUE(translated) << joined(diagLines()) << child->log();
    const Json first = savedState();
    EXPECT_EQ(first["path"], docx.string());
    EXPECT_EQ(first["enabled"], true);
    ASSERT_EQ(first["pretranslations"]["日语"].size(), rows.size()) << first.dump(2);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(first["pretranslations"]["日语"][i], "[日语] " + rows[i].first);
    EXPECT_FALSE(first["pretranslations"].contains("英语"));
    const auto asks = pretranslationAsks();
    ASSERT_FALSE(asks.empty());
    for (const auto& ask : asks)
        EXPECT_EQ(ask.target, "日语");
    // The account's service on 127.0.0.1 is no DashScope host: it is asked
    // for its own model alone.
    for (const auto& c : services().chat().calls()) {
        EXPECT_EQ(c.model, "gpt-4o-mini") << c.body;
        EXPECT_EQ(c.enableThinking, std::nullopt) << c.body;
    }
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    // The second start finds every target translated: no request, and the
    // check after the provider settings starts nothing.
    const auto starts = linesWith("speech_script_pretranslate_start");
    const auto applied = linesWith("api_config_applied");
    auto again = start({ .diagnostics = true });
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    auto ready = again->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("api_config_applied") > applied; });
    ASSERT_TRUE(ready) << joined(diagLines());
    EXPECT_EQ(linesWith("speech_script_pretranslate_start"), starts) << joined(diagLines());
    EXPECT_EQ(pretranslationAsks().size(), asks.size());
    EXPECT_EQ(savedState()["pretranslations"], first["pretranslations"]);
    ASSERT_NO_FATAL_FAILURE(quit(*again));
}

// Whether a "texts" reply holds a text that begins with `start`.
bool hasTextStarting(const Json& reply, const std::string& start)
{
    const auto texts = textsOf(reply);
    return std::ranges::any_of(texts, [&](const std::string& t) { return t.starts_with(start); });
}

// A start whose saved state names a script file that no longer reads, with
// no saved copy of the script to go by: the state is set aside whole and
// named, the program starts without the script, and the status line and
// the script window say why.
class SavedScriptStartE2E : public cmdtest::OfflineFixture {
protected:
    // The start-up card that names the state set aside, read and closed.
    void closeCard(cmdtest::ChildProgram& child)
    {
        ASSERT_TRUE(waitShown(child, cmdtest::consoleTitle));
        auto card = child.requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& r) {
            const auto texts = textsOf(r);
            return std::ranges::any_of(texts, [](const std::string& t) { return t.find("speech_script.json.bad:") != std::string::npos; });
        });
        ASSERT_TRUE(card) << everyWindowsTexts(child);
        ASSERT_TRUE(tap(child, "知道了"));
    }
    // The operator's taps on the script window's two switches, each seen
    // to take effect before the next; with no script loaded, script mode
    // stays off.
    void tapScriptSwitches(cmdtest::ChildProgram& child)
    {
        ASSERT_TRUE(tap(child, "只显示稿内内容：关", "讲稿模式"));
        ASSERT_TRUE(child.requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
            [](const Json& j) { return cmdtest::hasText(j, "只显示稿内内容：开"); }));
        ASSERT_TRUE(tap(child, "讲稿模式：关", "讲稿模式"));
        ASSERT_TRUE(tap(child, "只显示稿内内容：开", "讲稿模式"));
        ASSERT_TRUE(child.requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
            [](const Json& j) { return cmdtest::hasText(j, "只显示稿内内容：关"); }));
    }
};

TEST_F(SavedScriptStartE2E, AScriptThatCannotBeReadSetsTheStateAsideAndTheStartSaysWhy)
{
    const fs::path md = home.path / "讲稿" / "稿.md";
    fs::create_directories(md.parent_path());
    std::ofstream(md, std::ios::binary) << std::string(4u << 20, '|');
    fs::create_directories(home.path / ".simulTalk");
    const fs::path state = home.path / ".simulTalk" / "speech_script.json";
    const std::string saved
        = Json { { "path", md.string() }, { "mod_time", 0 }, { "enabled", true }, { "strict", false } }.dump(2);
    std::ofstream(state) << saved;

    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(closeCard(*child));
    waitSignedIn(*child);
    const std::string why = "上次保存的讲稿状态没有载入：它记着的讲稿「稿.md」读不了（讲稿表格有一行超过 1000 格，请确认选的是讲稿）";
    auto status = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [&](const Json& j) { return hasTextStarting(j, "状态：" + why); });
    EXPECT_TRUE(status) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "讲稿模式"));
    ASSERT_TRUE(waitShown(*child, "讲稿模式")) << everyWindowsTexts(*child);
    // The window wraps the note: its first line is enough.
    auto note = child->requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
        [&](const Json& j) { return hasTextStarting(j, "上次保存的讲稿状态没有载入：它记着的讲稿「稿.md」读不了"); });
    EXPECT_TRUE(note) << everyWindowsTexts(*child);
    EXPECT_EQ(linesWith("speech_script_restore_note"), 1u) << joined(diagLines());
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_EQ(core::readFile(state.string() + ".bad"), saved);
}

// The user's saved state of 8 units with an edit and pre-translations, of
// an older form that keeps no copy of the script, whose Word file has been
// damaged since: set aside whole at start (nothing of the edit lost), named,
// and the script window's switches write nothing in its place.
TEST_F(SavedScriptStartE2E, ASavedStateWhoseWordFileIsDamagedIsSetAsideWhole)
{
    speechscript::Script script;
    script.Langs = { "中文", "英语" };
    for (int i = 0; i < 8; ++i)
        script.Units.push_back(speechscript::Unit { .Row = i + 1,
            .Text = { { "中文", "第" + std::to_string(i) + "句今天天气很好" }, { "英语", "Sentence " + std::to_string(i) } } });
    const fs::path docx = home.path / "讲稿" / "talk.docx";
    ASSERT_NO_FATAL_FAILURE(cmdtest::saveScriptForStart(home.path, script, docx, "英语\n日语"));
    const fs::path state = home.path / ".simulTalk" / "speech_script.json";
    Json j = Json::parse(core::readFile(state).value());
    Json japanese = Json::array();
    for (int i = 0; i < 8; ++i)
        japanese.push_back("第" + std::to_string(i) + "文");
    j["pretranslations"] = Json { { "日语", japanese } };
    j["edits"] = Json::array({ Json { { "unit", 1 }, { "lang", "中文" }, { "text", "改过的句子" } } });
    const std::string saved = j.dump(2);
    std::ofstream(state, std::ios::binary | std::ios::trunc) << saved;
    std::ofstream(docx, std::ios::binary | std::ios::trunc) << "not a zip archive";

    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    ASSERT_NO_FATAL_FAILURE(closeCard(*child));
    waitSignedIn(*child);
    const std::string why = "上次保存的讲稿状态没有载入：它记着的讲稿「talk.docx」读不了";
    auto status = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [&](const Json& r) { return hasTextStarting(r, "状态：" + why); });
    EXPECT_TRUE(status) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "讲稿模式"));
    ASSERT_TRUE(waitShown(*child, "讲稿模式")) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(tapScriptSwitches(*child));
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(core::readFile(state.string() + ".bad"), saved);
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(core::readFile(state.string() + ".bad"), saved);
}

// The user imported a.docx, appended b.docx (11 units) and edited the first
// unit; since, b.docx was replaced by something that is no Word file. The
// start takes the saved script back with the edit and says which file did
// not read; the script window's switch writes the state again with all of
// it; and the next start finds it all again.
TEST_F(SavedScriptStartE2E, AnAppendedScriptThatNoLongerReadsKeepsTheSavedEdits)
{
    speechscript::Script first, second;
    for (auto [script, n, tag] : { std::tuple { &first, 8, "甲" }, std::tuple { &second, 3, "乙" } }) {
        script->Langs = { "中文", "英语" };
        for (int i = 0; i < n; ++i)
            script->Units.push_back(speechscript::Unit { .Row = i + 1,
                .Text = { { "中文", std::string(tag) + "第" + std::to_string(i) + "句今天天气很好" },
                    { "英语", std::string(tag) + " sentence " + std::to_string(i) } } });
    }
    const fs::path a = home.path / "讲稿" / "a.docx";
    const fs::path b = home.path / "讲稿" / "b.docx";
    ASSERT_NO_FATAL_FAILURE(cmdtest::saveScriptForStart(home.path, first, a, "英语"));
    ASSERT_TRUE(speechscript::WriteTemplateDocx(&second, b));
    // What the earlier run saved: the appended script with its edit.
    auto parsedA = speechscript::ParseDocx(a.string());
    auto parsedB = speechscript::ParseDocx(b.string());
    ASSERT_TRUE(parsedA && parsedB);
    auto both = speechscript::AppendScript(&*parsedA, &*parsedB);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->Units.size(), 11u);
    both->Units[0].Text["中文"] = "改过的第一段";
    const fs::path state = home.path / ".simulTalk" / "speech_script.json";
    Json j = Json::parse(core::readFile(state).value());
    j["edits"] = Json::array({ Json { { "unit", 0 }, { "lang", "中文" }, { "text", "改过的第一段" } } });
    j["files"] = Json::array({ Json { { "path", b.string() }, { "mod_time", cmdtest::modTimeNanos(b) } } });
    j["script"] = Json::parse(speechscript::scriptToJSON(*both).dump());
    j["strict"] = false;
    std::ofstream(state, std::ios::binary | std::ios::trunc) << j.dump(2);
    std::ofstream(b, std::ios::binary | std::ios::trunc) << "not a zip";

    auto kept = [&] {
        const Json s = Json::parse(core::readFile(state).value_or("null"));
        return s.is_object() && s["script"]["Units"].size() == 11 && s.contains("edits") && s["edits"].size() == 1
            && s["edits"][0]["text"] == "改过的第一段";
    };
    runFromOwnFolder();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto child = start({ .diagnostics = true });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        auto status = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [&](const Json& r) { return hasTextStarting(r, "状态：讲稿文件「b.docx」读不了"); });
        EXPECT_TRUE(status) << everyWindowsTexts(*child);
        ASSERT_TRUE(tap(*child, "讲稿模式"));
        ASSERT_TRUE(waitShown(*child, "讲稿模式")) << everyWindowsTexts(*child);
        const std::string strict = run == 0 ? "只显示稿内内容：关" : "只显示稿内内容：开";
        const std::string after = run == 0 ? "只显示稿内内容：开" : "只显示稿内内容：关";
        ASSERT_TRUE(tap(*child, strict, "讲稿模式")) << everyWindowsTexts(*child);
        ASSERT_TRUE(child->requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
            [&](const Json& r) { return cmdtest::hasText(r, after) && Json::parse(core::readFile(state).value_or("null"))["strict"] == (run == 0); }))
            << everyWindowsTexts(*child);
        EXPECT_TRUE(kept()) << core::readFile(state).value_or("");
        ASSERT_NO_FATAL_FAILURE(quit(*child));
        EXPECT_TRUE(kept()) << core::readFile(state).value_or("");
    }
}

// speech_script.json cut short (a write the disk did not finish): set aside
// whole, the start-up card names it where it now is, the script window says
// the saved script did not come back, and the switches leave the copy as it
// was.
TEST_F(SavedScriptStartE2E, AStateFileCutShortIsSetAsideAndNamedOnTheCard)
{
    const fs::path state = home.path / ".simulTalk" / "speech_script.json";
    fs::create_directories(state.parent_path());
    const std::string saved = "{\n  \"path\": \"" + (home.path / "讲稿" / "talk.docx").string() + "\",\n  \"mod_ti";
    std::ofstream(state, std::ios::binary) << saved;

    runFromOwnFolder();
    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitShown(*child, cmdtest::consoleTitle);
    auto card = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [&](const Json& r) {
        const auto texts = textsOf(r);
        return std::ranges::any_of(texts, [](const std::string& t) { return t == "以下配置文件已损坏"; })
            && std::ranges::any_of(texts, [](const std::string& t) { return t.find("speech_script.json.bad:") != std::string::npos; });
    });
    ASSERT_TRUE(card) << everyWindowsTexts(*child);
    ASSERT_TRUE(tap(*child, "知道了"));
    waitSignedIn(*child);
    ASSERT_TRUE(tap(*child, "讲稿模式"));
    ASSERT_TRUE(waitShown(*child, "讲稿模式")) << everyWindowsTexts(*child);
    auto note = child->requestUntil({ { "cmd", "texts" }, { "window", "讲稿模式" } },
        [&](const Json& r) { return hasTextStarting(r, "上次保存的讲稿状态没有载入："); });
    EXPECT_TRUE(note) << everyWindowsTexts(*child);
    ASSERT_NO_FATAL_FAILURE(tapScriptSwitches(*child));
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    EXPECT_EQ(core::readFile(state.string() + ".bad"), saved);
}

// The speech of the sample recording, said as a script holds it: each
// sentence shows whole as an interim before its final, so the unit is pushed
// and shown in full before the final repeats it. The service places it from
// the first sound it hears, as the built-in one does.
fakes::RealtimeScenario scriptedSpeech()
{
    fakes::RealtimeScenario sc;
    sc.record = false;
    auto bytes = [](double seconds) { return static_cast<std::size_t>(seconds * 16000) * 2; };
    const double onset = fakes::builtinSpeechScript().front().start;
    sc.speechStartBytes = bytes(onset);
    auto at = [&](double seconds) { return bytes(seconds - onset); };
    for (const auto& s : fakes::builtinSpeechScript()) {
        sc.steps.push_back({ at(s.start + 0.3), fakes::realtimeInterim(s.interims.front(), "") });
        sc.steps.push_back({ at(s.start + 0.8), fakes::realtimeInterim(s.text, "") });
        sc.steps.push_back({ at(s.end), fakes::realtimeFinal(s.text) });
    }
    return sc;
}

// Every sentence of the speech is in the script. Later recognition
// connections hear nothing.
class ScriptedSpeechE2E : public SpeechScriptE2E {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (IsSkipped())
            return;
        fakes::RealtimeScenario silence;
        silence.record = false;
        useFakeServices({ .realtime = { scriptedSpeech(), silence } });
    }
};

// Live following sees every final, also one that repeats the unit already
// shown (it is never committed twice); and the pushed units, the last of
// which is the latest utterance, never go to live translation: not when
// translation is stopped and started again, not when the target languages
// are confirmed.
TEST_F(ScriptedSpeechE2E, EveryFinalIsFollowedAndNoPushedUnitIsTranslatedLive)
{
    const auto& speech = fakes::builtinSpeechScript();
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : speech)
        rows.emplace_back(s.text, s.translations.at("English"));
    restoreScript(home.path, rows, "英语");

    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));

    // Each final is decided: taken by the script, committed, or skipped as
    // a repeat. An interim the service holds long is taken as a final ahead
    // of its own (a slow service), so the count of decisions says nothing:
    // the speech is heard once the last sentence is decided.
    auto decided = [&] {
        return linesWith("speech_script_drop") + linesWith("asr_commit") + linesWith("asr_commit_skip_duplicate");
    };
    auto lastDecided = [&] {
        for (const char* event : { "speech_script_drop", "asr_commit", "asr_commit_skip_duplicate" })
            if (linesWith(event, speech.back().text) > 0)
                return true;
        return false;
    };
    auto heard = child->requestUntil({ { "cmd", "windows" } },
        [&](const Json&) { return decided() >= speech.size() && lastDecided(); }, std::chrono::seconds(90));
    ASSERT_TRUE(heard) << joined(diagLines());
    const std::size_t finals = linesWith("asr_ui_apply", "final=true");
    EXPECT_GE(finals, 1u) << joined(diagLines());
    EXPECT_EQ(linesWith("speech_script_recognized", "final=true"), finals) << joined(diagLines());
    EXPECT_EQ(linesWith("asr_commit"), 0u) << "every sentence is the script's\n" << joined(diagLines());
    EXPECT_EQ(linesWith("speech_script_push"), speech.size()) << joined(diagLines());
    ASSERT_TRUE(services().chat().calls().empty()) << "the script has every translation";

    // What asks for a translation of the latest utterance now finds a pushed
    // unit: it is left alone, and the chat service hears nothing.
    auto leftAlone = [&](const std::function<void()>& act) {
        const auto skipped = linesWith("translation_skip_script_utterance");
        const auto asked = services().chat().calls().size();
        act();
        auto r = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
            return linesWith("translation_skip_script_utterance") > skipped || services().chat().calls().size() > asked;
        }, std::chrono::seconds(60));
        EXPECT_TRUE(r) << joined(diagLines());
        EXPECT_EQ(services().chat().calls().size(), asked) << services().chat().calls().back().body;
    };
    leftAlone([&] {
        ASSERT_TRUE(tap(*child, "停止翻译"));
        ASSERT_TRUE(child->requestUntil(
            { { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "开始翻译" } },
            [](const Json& j) { return j.value("ok", false); }));
    });
    leftAlone([&] {
        ASSERT_TRUE(tap(*child, "多选"));
        ASSERT_TRUE(child->requestUntil({ { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", "确定" } },
            [](const Json& j) { return j.value("ok", false); }));
    });
    quit(*child);
}

} // namespace
