#include <gtest/gtest.h>

#include "internal/core/Utf8.h"
#include "tests/ui/script/ScriptReplay.h"

namespace {

using namespace scripttest;
using namespace std::chrono_literals;

const std::vector<std::string>& zh() { return followChinese(); }

std::string repeatRunes(std::string_view pattern, int n)
{
    auto p = core::utf8::runes(pattern);
    std::u32string out;
    for (int i = 0; i < n; ++i)
        out.push_back(p[static_cast<std::size_t>(i) % p.size()]);
    return core::utf8::fromRunes(out);
}

class ScriptFollow : public FollowTest { };

// Without script mode, or while nothing may be projected, results take the
// live path untouched.
TEST_F(ScriptFollow, IdleScriptModeLeavesResultsAlone)
{
    struct Row {
        const char* name;
        std::function<void()> setup;
    };
    const Row rows[] = {
        { "no script", [] {} },
        { "script mode off", [this] { load(); m->setEnabled(false); } },
        { "display blocked", [this] { load(); blockAfter = 0; } },
        { "speaker language not in the script", [this] { load(); source = "泰语"; } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        install();
        source = "中文";
        blockAfter = -1;
        events.clear();
        start = clock.now();
        row.setup();
        EXPECT_TRUE(interim(zh()[0]).showLive);
        EXPECT_FALSE(final(zh()[0]).drop);
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(ScriptFollow, PunctuationOnlyIsTakenWithoutAPush)
{
    load();
    EXPECT_FALSE(interim("，。！").showLive);
    EXPECT_TRUE(final("……").drop);
    EXPECT_TRUE(events.empty());
}

// A final that says a unit pushes it whole with the script's translation,
// and is neither committed nor translated live.
TEST_F(ScriptFollow, AFinalOfAUnitPushesItWithItsTranslation)
{
    load();
    EXPECT_TRUE(final(zh()[0]).drop);
    EXPECT_EQ(events, (std::vector<std::string> { "push 1 " + zh()[0] + "。",
                          "show 1 英语 English sentence number 0 of the opening speech." }));
    EXPECT_EQ(lastLine("speech_script_recognized"),
        "speech_script_recognized lang=\"中文\" final=true ok=true all_shown=false score=1.00 near=0.00 near_unit=-1 "
        "frontier=0 runes=20 pushed=[0] following=false");
    EXPECT_EQ(m->lastShown(), 0);
    EXPECT_TRUE(m->done(0));
    // The same sentence again is known: dropped, nothing pushed twice.
    EXPECT_TRUE(final(zh()[0]).drop);
    EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(ScriptFollow, WithoutADisplayForPushesNothingIsTakenFromTheLiveRoad)
{
    load();
    m->setHost(nullptr);
    EXPECT_TRUE(interim(zh()[0]).showLive);
    EXPECT_FALSE(final(zh()[0]).drop);
    EXPECT_TRUE(pushes().empty());
}

TEST_F(ScriptFollow, EchoesAndTheirCoolDown)
{
    load();
    const std::string long100 = repeatRunes("天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏", 100);
    EXPECT_TRUE(final(long100, "qwen").drop);
    EXPECT_EQ(lastLine("speech_script_echo_drop"), "speech_script_echo_drop runes=100 start=0 cursor=0");
    // Everything within the next 3 s is dropped, even a unit of the script.
    replay({ { 2900ms, "qwen", true, zh()[0] } });
    EXPECT_EQ(lastLine("speech_script_echo_cooldown_drop"), "speech_script_echo_cooldown_drop runes=20");
    EXPECT_FALSE(interim(zh()[0], "qwen").showLive);
    EXPECT_TRUE(pushes().empty());
    replay({ { 3100ms, "qwen", true, zh()[0] } });
    EXPECT_EQ(pushes().size(), 1u);

    // The same text from another engine is no echo: it is off the script.
    build();
    install();
    load();
    EXPECT_FALSE(final(long100, "azure").drop);
    EXPECT_TRUE(linesWith("speech_script_echo").empty());
    EXPECT_EQ(linesWith("speech_script_offscript").size(), 1u);
}

TEST_F(ScriptFollow, LatinEchoLengthLimitIs360)
{
    for (int n : { 300, 361 }) {
        SCOPED_TRACE(n);
        build();
        install();
        load();
        const std::string text = std::string(static_cast<std::size_t>(n), 'x');
        const bool dropped = final(text, "qwen").drop;
        EXPECT_EQ(dropped, n > 360);
        EXPECT_EQ(linesWith("speech_script_echo_drop").size(), n > 360 ? 1u : 0u);
    }
}

// A realtime final over three open units is a burst; over two it pushes both.
TEST_F(ScriptFollow, FinalBurstsOverThreeOpenUnits)
{
    load();
    EXPECT_TRUE(final(zh()[1] + zh()[2] + zh()[3], "qwen").drop);
    EXPECT_TRUE(pushes().empty());
    EXPECT_NE(lastLine("speech_script_echo_drop").find("burst=true"), std::string::npos);

    build();
    install();
    load();
    EXPECT_TRUE(final(zh()[1] + zh()[2], "qwen").drop);
    ASSERT_EQ(pushes().size(), 2u);
    EXPECT_EQ(pushes()[0], "push 1 " + zh()[1] + "。");
    EXPECT_EQ(pushes()[1], "push 2 " + zh()[2] + "。");
    EXPECT_NE(lastLine("speech_script_recognized").find("pushed=[1 2]"), std::string::npos);
}

TEST_F(ScriptFollow, InterimBurstDropsTheNextFinal)
{
    load();
    const std::string run = zh()[0] + zh()[1];
    auto out = replay({
        { 0ms, "qwen", false, runesOf(run, 5) },
        { 400ms, "qwen", false, runesOf(run, 25) },
        { 600ms, "qwen", false, runesOf(run, 27) },
        // After the cool-down the final is still dropped, whatever it matches.
        { 4000ms, "qwen", true, zh()[0] },
        { 8000ms, "qwen", true, zh()[0] },
    });
    EXPECT_FALSE(out[1].showLive);
    EXPECT_FALSE(out[2].showLive);
    EXPECT_EQ(linesWith("speech_script_interim_burst"),
        (std::vector<std::string> { "speech_script_interim_burst runes=25 grew=20 in=0.40s recent=20" }));
    EXPECT_TRUE(out[3].drop);
    EXPECT_NE(lastLine("speech_script_echo_drop").find("burst=true"), std::string::npos);
    // The burst ended with that final.
    EXPECT_TRUE(out[4].drop);
    EXPECT_EQ(pushes().size(), 1u);
}

// An interim reaching 6 runes into the frontier unit pushes it, revealed
// only a little ahead of the speaker; 5 runes do not.
TEST_F(ScriptFollow, InterimOverlapSixPushesFiveDoesNot)
{
    for (std::size_t n : { 5u, 6u }) {
        SCOPED_TRACE(n);
        build();
        install();
        load();
        const bool live = interim(runesOf(zh()[0], n)).showLive;
        EXPECT_FALSE(live);
        if (n == 5) {
            EXPECT_TRUE(pushes().empty());
            continue;
        }
        // 6 of 20 runes said, lead 0.2: half of the unit is shown, the
        // translation up to a word's end.
        EXPECT_EQ(events, (std::vector<std::string> { "push 1 " + runesOf(zh()[0], 10),
                              "show 1 英语 English sentence number" }));
    }
}

TEST_F(ScriptFollow, FillsTheUnitLostToAnEcho)
{
    load();
    EXPECT_TRUE(final(zh()[5], "qwen").drop);
    ASSERT_EQ(pushes().size(), 1u);
    replay({ { 1s, "qwen", true, repeatRunes("天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏", 100) } });
    ASSERT_EQ(linesWith("speech_script_echo_drop").size(), 1u);
    replay({ { 5s, "qwen", true, zh()[7] } });
    EXPECT_EQ(linesWith("speech_script_fill_lost"), (std::vector<std::string> { "speech_script_fill_lost unit=6" }));
    ASSERT_EQ(pushes().size(), 3u);
    EXPECT_EQ(pushes()[1], "push 2 " + zh()[6] + "。");
    EXPECT_EQ(pushes()[2], "push 3 " + zh()[7] + "。");
}

// A new script forgets the previous script's last live push: its index no
// longer fills a "lost" unit or drops a sentence as leftover.
TEST_F(ScriptFollow, ANewScriptForgetsTheLastLivePush)
{
    struct Row {
        const char* name;
        std::function<void()> reset;
    };
    const Row rows[] = {
        { "load", [this] { m->loadScript(followScript(), {}); } },
        { "reset progress", [this] { m->resetProgress(); } },
        { "clear and load", [this] {
             m->clear();
             m->loadScript(followScript(), {});
         } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        install();
        load();
        EXPECT_TRUE(final(zh()[5], "qwen").drop);
        replay({ { 1s, "qwen", true, repeatRunes("天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏", 100) } });
        row.reset();
        replay({ { 5s, "qwen", true, zh()[7] } });
        EXPECT_TRUE(linesWith("speech_script_fill_lost").empty());
        ASSERT_EQ(pushes().size(), 2u);
        EXPECT_EQ(pushes()[1], "push 2 " + zh()[7] + "。");
    }
}

// Speech off the script goes to live translation unless strict mode is on;
// the Azure engine's short fragments are dropped.
TEST_F(ScriptFollow, OffScriptFinals)
{
    struct Row {
        const char* text;
        const char* engine;
        bool strict;
        bool drop;
    };
    const Row rows[] = {
        { "blorp zingle", "azure", false, true }, // 11 Latin runes
        { "blorpy zingle", "azure", false, false },
        { "猫狗鱼", "azure", false, true },
        { "猫狗鱼虾", "azure", false, false },
        { "blorp zingle", "qwen", false, false },
        { "大象长颈鹿斑马河马犀牛狮子老虎", "qwen", false, false },
        { "大象长颈鹿斑马河马犀牛狮子老虎", "qwen", true, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + row.engine);
        build();
        install();
        load();
        m->setStrict(row.strict);
        EXPECT_EQ(final(row.text, row.engine).drop, row.drop);
        EXPECT_EQ(linesWith("speech_script_offscript").size(), row.drop ? 0u : 1u);
        EXPECT_TRUE(pushes().empty());
    }
}

TEST_F(ScriptFollow, ShortFinalNearTheFrontierIsAFragment)
{
    load();
    // Nine runes: half of the frontier unit's opening, the rest not in it.
    EXPECT_TRUE(final(runesOf(zh()[0], 5) + "猫狗鱼虾").drop);
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(linesWith("speech_script_frontier_fragment").size(), 1u) << lastLine("speech_script_recognized");
}

TEST_F(ScriptFollow, LeftoverOfThePushedUnitFor25Seconds)
{
    const std::string leftover = runesOf(zh()[0], 6) + "猫狗鱼虾龟蛇";
    for (auto after : { 20s, 25s }) {
        SCOPED_TRACE(after.count());
        build();
        install();
        load();
        EXPECT_TRUE(final(zh()[0]).drop);
        const bool dropped = replay({ { after, "fun_asr", true, leftover } }).front().drop;
        EXPECT_EQ(dropped, after < 25s) << lastLine("speech_script_recognized");
        EXPECT_EQ(linesWith("speech_script_leftover").size(), after < 25s ? 1u : 0u);
    }
}

// ---- reveals ----

TEST(ScriptReveal, LeadFollowsTheUnitLength)
{
    struct Row {
        std::string source;
        double lead;
    };
    const Row rows[] = {
        { repeatRunes("各位来宾大家好欢迎参加今年的", 40), 0.15 },
        { std::string(100, 'a'), 0.18 },
        { std::string(20, 'a'), 0.2 },
        { "。", 0.2 },
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(ui::followLeadFor(row.source), row.lead) << row.source;
}

TEST(ScriptReveal, CutsSnapToSpacesAndMarks)
{
    struct Row {
        std::string text;
        double fraction;
        int cut;
    };
    const Row rows[] = {
        // 40 CJK runes at 0.4: 16 kept runes, moved on past the comma two runes later.
        { repeatRunes("各位来宾大家好欢迎参加今年的人工", 17) + "，" + repeatRunes("智能大会", 23), 0.4, 18 },
        // No mark within 3 runes: the cut stays.
        { repeatRunes("各位来宾大家好欢迎参加今年的人工", 20) + "，" + repeatRunes("智能大会", 20), 0.4, 16 },
        // Latin: to the next space, never inside a word.
        { "hello wonderful world", 0.2, 5 },
        { "hello wonderful world", 0.3, 15 },
        // Nowhere to move to: the cut stays inside the word.
        { "hello", 0.5, 3 },
        { "abc", 1.0, 3 },
        { "", 0.5, 0 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::revealCut(core::utf8::runes(row.text), row.fraction), row.cut) << row.text << " " << row.fraction;
}

TEST(ScriptReveal, SourceSpacing)
{
    struct Row {
        const char* previous;
        const char* text;
        const char* out;
    };
    const Row rows[] = {
        { "Hello,", "world", " world" },
        { "Hello", "world", " world" },
        { "你好，", "世界", "世界" },
        { "你好", "世界", "世界" },
        { "", "world", "world" },
        { "“引号”", "Word", " Word" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::withScriptSourceSpace(row.previous, row.text), row.out) << row.previous;
}

const std::string longUnit = "我们今天相聚在这里共同见证一个激动人心的历史时刻也一起展望更加美好的未来与希望吧";

Script longFirst()
{
    Script s = followScript();
    s.Units[0].Text["中文"] = longUnit;
    return s;
}

std::string tail(std::string_view text, std::size_t from, std::size_t n = std::string::npos)
{
    return core::utf8::fromRunes(core::utf8::runes(text).substr(from, n));
}

// Pushed at 6 of 40 runes: the rest shows 15 s later when nothing more is
// heard; once the speaker is past 0.7 the wait is 4 s, and the earlier timer
// changes nothing.
TEST_F(ScriptFollow, IdleRevealAfter15SecondsOr4)
{
    load(longFirst());
    interim(runesOf(longUnit, 6));
    // 0.15 said, lead 6/40: 12 runes shown.
    ASSERT_EQ(pushes(), (std::vector<std::string> { "push 1 " + runesOf(longUnit, 12) }));
    events.clear();
    clock.advance(14900ms);
    EXPECT_FALSE(idleTaskRan());
    clock.advance(100ms);
    EXPECT_TRUE(idleTaskRan());
    EXPECT_EQ(events, (std::vector<std::string> { "append " + tail(longUnit + "。", 12),
                          "show 1 英语 English sentence number 0 of the opening speech." }));

    build();
    install();
    load(longFirst());
    interim(runesOf(longUnit, 6));
    events.clear();
    clock.advance(1s);
    interim(runesOf(longUnit, 30)); // 0.75 said, revealed to 0.9
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "append " + tail(longUnit, 12, 24));
    events.clear();
    clock.advance(3900ms);
    EXPECT_FALSE(idleTaskRan());
    clock.advance(100ms);
    EXPECT_TRUE(idleTaskRan());
    EXPECT_EQ(events, (std::vector<std::string> { "append " + tail(longUnit + "。", 36) }));
    events.clear();
    clock.advance(20s);
    runTasks();
    EXPECT_TRUE(events.empty());
}

TEST_F(ScriptFollow, NextPushShowsTheRevealedUnitInFullFirst)
{
    load();
    interim(runesOf(zh()[0], 6));
    events.clear();
    clock.advance(1s);
    final(zh()[1]);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "append " + tail(zh()[0] + "。", 10));
    EXPECT_EQ(events[1], "show 1 英语 English sentence number 0 of the opening speech.");
    EXPECT_EQ(events[2], "push 2 " + zh()[1] + "。");
}

TEST_F(ScriptFollow, ABlockedDisplayDropsTheRevealSteps)
{
    load(longFirst());
    interim(runesOf(longUnit, 6));
    events.clear();
    // The pass still sees the display free; the flush after it does not.
    blockAfter = 1;
    clock.advance(1s);
    interim(runesOf(longUnit, 30));
    blockAfter = -1;
    clock.advance(30s);
    runTasks();
    EXPECT_TRUE(events.empty());
}

// ---- the operator's pushes ----

TEST_F(ScriptFollow, OperatorPushes)
{
    Script s = followScript();
    s.Units[2].Text["中文"] = "";
    load(s);
    EXPECT_EQ(m->push(-1).error().message(), "没有这一段");
    EXPECT_EQ(m->push(10).error().message(), "没有这一段");
    blockAfter = 0;
    EXPECT_EQ(m->push(0).error().message(), "翻译未开启");
    blockAfter = -1;
    EXPECT_TRUE(events.empty());

    // The speaker's cell is blank: the English text is the source, and the
    // English window gets it as its translation.
    ASSERT_TRUE(m->push(2));
    EXPECT_EQ(events, (std::vector<std::string> { "push 1 English sentence number 2 of the opening speech.",
                          "show 1 英语 English sentence number 2 of the opening speech." }));
    EXPECT_EQ(m->lastShown(), 2);
    EXPECT_TRUE(m->done(2));

    // The next unit after the position; a target that is the speaker's
    // language gets no translation.
    events.clear();
    setTargets({ "中文", "英语" });
    ASSERT_TRUE(m->pushNext());
    EXPECT_EQ(events, (std::vector<std::string> { "push 2 " + zh()[3] + "。",
                          "show 2 英语 English sentence number 3 of the opening speech." }));

    m->setPosition(9);
    EXPECT_EQ(m->position(), 9);
    ASSERT_TRUE(m->pushNext());
    EXPECT_EQ(m->pushNext().error().message(), "讲稿已经全部显示完了");
    source = "泰语";
    EXPECT_EQ(m->push(1).error().message(), "讲稿里没有当前识别语言（泰语）这一列，请先切换识别语言");
}

} // namespace
