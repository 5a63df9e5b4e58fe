#include <gtest/gtest.h>

#include <cmath>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/Tracker.h"
#include "tests/speechscript/ScriptFixture.h"

namespace speechscript {
namespace {

namespace fx = speechscript::fixtures;

// `units` units of `size` distinct Han characters each.
Script distinctUnits(int units, int size)
{
    std::vector<std::string> texts;
    for (int u = 0; u < units; ++u)
        texts.push_back(fx::distinctHan(size * u, size));
    return fx::oneLanguage("中文", texts);
}

// `text` with the runes at `at` replaced by digits, which no script here holds.
std::string substituted(const std::string& text, std::vector<int> at)
{
    auto r = core::utf8::runes(text);
    for (int i : at)
        r[static_cast<std::size_t>(i)] = U'7';
    return core::utf8::fromRunes(r);
}

TEST(TrackerMatch, ShortResultsOnlyVerbatimNearTheCursor)
{
    auto s = distinctUnits(10, 10);
    auto t = Tracker::NewTracker(&s, "中文");
    t->SetPosition(5); // cursor 50: the window is 46 to 73
    const struct {
        int at, len;
        bool found;
    } cases[] = {
        { 46, 3, true }, { 45, 3, false }, { 71, 3, true }, { 72, 3, false },
        { 46, 2, true }, { 45, 2, false }, { 72, 2, true }, { 73, 2, false },
        { 50, 1, false }, { 50, 0, false },
    };
    for (const auto& c : cases) {
        auto m = t->Match(fx::distinctHan(c.at, c.len));
        EXPECT_EQ(m.ok, c.found) << c.at << "+" << c.len;
        if (c.found) {
            EXPECT_EQ(m.start, c.at);
            EXPECT_EQ(m.end, c.at + c.len);
            EXPECT_EQ(m.unit, (c.at + (c.len - 1) / 2) / 10);
            EXPECT_EQ(m.score, 1.0);
        }
    }
    EXPECT_FALSE(t->Match(substituted(fx::distinctHan(50, 3), { 1 })).ok);
}

TEST(TrackerMatch, JumpsThroughTheWholeScript)
{
    auto cjk = distinctUnits(50, 20); // 1,000 runes
    const std::string latinWord = "qwertyuiopasdfghjklzxcvbnmqwe";
    fx::Rng rng(7);
    auto latin = fx::randomScript(rng, "英语", false, 1000);
    auto lt = Tracker::NewTracker(&latin, "英语");
    auto ct = Tracker::NewTracker(&cjk, "中文");
    const std::u32string& latinRef = [&]() -> const std::u32string& {
        static std::u32string r;
        for (const auto& u : latin.Units)
            for (auto c : core::utf8::runes(u.Text.at("英语")))
                if (c >= U'a' && c <= U'z')
                    r += c;
        return r;
    }();
    auto latinAt = [&](int at, int len) { return core::utf8::fromRunes(latinRef.substr(at, len)); };
    const struct {
        const char* name;
        Tracker* t;
        std::string query;
        bool found;
        int start;
    } cases[] = {
        { "10 CJK runes 500 ahead", ct.get(), fx::distinctHan(500, 10), true, 500 },
        { "8 CJK runes 500 ahead", ct.get(), fx::distinctHan(500, 8), true, 500 },
        { "7 CJK runes get no global search", ct.get(), fx::distinctHan(500, 7), false, 0 },
        { "20 Latin runes, one substituted", lt.get(), substituted(latinAt(500, 20), { 10 }), true, 500 },
        { "20 Latin runes, four substituted", lt.get(), substituted(latinAt(500, 20), { 2, 7, 12, 17 }), false, 0 },
    };
    for (const auto& c : cases) {
        auto m = c.t->Match(c.query);
        EXPECT_EQ(m.ok, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(m.start, c.start) << c.name;
        }
    }
    EXPECT_EQ(lt->Match(substituted(latinAt(500, 20), { 10 })).score, 0.95);
}

// The whole-script search's index orders runes beyond the Basic
// Multilingual Plane (Han of the extension planes) with the others.
TEST(TrackerMatch, TheWholeScriptSearchFindsRunesBeyondTheBasicPlane)
{
    std::vector<std::string> texts;
    for (int u = 0; u < 200; ++u)
        texts.push_back(fx::distinctHan(20 * u, 20));
    const std::string far = "\U00020001\U00020000" + fx::distinctHan(9000, 6) + "\U0002A6D6\U00020002";
    texts.push_back(far);
    texts.push_back(fx::distinctHan(9100, 20));
    auto s = fx::oneLanguage("中文", texts);
    auto t = Tracker::NewTracker(&s, "中文");
    auto m = t->Match(far);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.start, 4000);
    EXPECT_EQ(m.end, 4010);
    EXPECT_EQ(m.unit, 200);
}

// A script of more distinct runes than sixteen bits can rank (every Han
// character of the main block that is no numeral, the first extension, the
// Hangul syllables and the second extension) is still searched whole.
TEST(TrackerMatch, TheWholeScriptSearchRanksMoreRunesThanSixteenBitsHold)
{
    std::u32string letters;
    for (char32_t r = 0x4E00; r <= 0x9FFF; ++r)
        if (!isKanjiNumeral(r))
            letters += r;
    for (char32_t r = 0x3400; r <= 0x4DBF; ++r)
        letters += r;
    for (char32_t r = 0xAC00; r <= 0xD7A3; ++r)
        letters += r;
    for (char32_t r = 0x20000; r <= 0x2A6DF; ++r)
        letters += r;
    ASSERT_GT(letters.size(), 0x10000u);
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < letters.size(); at += 20)
        texts.push_back(core::utf8::fromRunes(letters.substr(at, 20)));
    auto s = fx::oneLanguage("中文", texts);
    auto t = Tracker::NewTracker(&s, "中文");
    for (int unit : { 1500, 2500, 3900 }) {
        auto m = t->Match(texts[static_cast<std::size_t>(unit)]);
        ASSERT_TRUE(m.ok) << unit;
        EXPECT_EQ(std::pair(m.start, m.end), t->UnitRange(unit)) << unit;
        EXPECT_EQ(m.unit, unit);
    }
}

TEST(TrackerMatch, TrimmedWords)
{
    auto s = fx::oneLanguage("中文", { "大家好。", "我们今天讨论的是城市交通。", "首先看看过去十年的数据和变化趋势吧。" });
    auto t = Tracker::NewTracker(&s, "中文");
    auto m = t->Match("各位来宾下午好，我们今天讨论的是城市交通");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.start, 3);
    EXPECT_EQ(m.end, 15);
    EXPECT_EQ(m.unit, 1);
    EXPECT_EQ(m.score, 1.0);
    EXPECT_EQ(t->Text(m), "我们今天讨论的是城市交通。");

    // Two filler runes in front of 18 script runes need no trimming.
    auto f = t->Match("嗯嗯首先看看过去10年的数据和变化趋势吧");
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.score, 0.9);
    EXPECT_EQ(f.start, 15);

    // A leading word with more than 0.4 of the runes is never dropped.
    EXPECT_FALSE(t->Match("各位来宾各位朋友下午好，我们今天讨论的是城市").ok);
}

TEST(TrackerMatch, ExpectedLimitSkipsDoneUnits)
{
    // Ten runes two of which are substituted score 0.8: enough locally, not
    // enough to jump beyond the first unfinished unit.
    auto s = distinctUnits(5, 20);
    auto t = Tracker::NewTracker(&s, "中文");
    t->SetPosition(1);
    const auto query = substituted(fx::distinctHan(45, 10), { 3, 6 });
    EXPECT_FALSE(t->Match(query).ok);
    t->ShownElsewhere(1); // done, cursor unmoved: the limit is the end of unit 2
    auto m = t->Match(query);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.start, 45);
    EXPECT_DOUBLE_EQ(m.score, 0.8);
    // Inside unit 1 the limit is past unit 2 as well.
    auto u = Tracker::NewTracker(&s, "中文");
    u->Apply({ true, 20, 24, 1, 1, false });
    EXPECT_TRUE(u->Match(query).ok);
}

TEST(TrackerMatch, AllShownIgnoresUnitsWithoutText)
{
    auto s = fx::oneLanguage("中文", { fx::distinctHan(0, 6), "", fx::distinctHan(6, 6), fx::distinctHan(12, 6) });
    auto t = Tracker::NewTracker(&s, "中文");
    const auto query = fx::distinctHan(2, 8);
    EXPECT_FALSE(t->Match(query).allShown);
    t->MarkShown(0);
    EXPECT_FALSE(t->Match(query).allShown);
    t->ShownElsewhere(2);
    auto m = t->Match(query);
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.allShown);
}

TEST(TrackerMatch, NearUnitAndProgress)
{
    auto s = fx::oneLanguage("中文", { fx::distinctHan(0, 20), "", fx::distinctHan(20, 20), fx::distinctHan(40, 20) });
    auto t = Tracker::NewTracker(&s, "中文");
    auto none = fx::oneLanguage("中文", {});
    auto e = Tracker::NewTracker(&none, "中文");

    EXPECT_EQ(e->NearUnit("你好"), std::make_pair(-1, 0.0));
    EXPECT_EQ(t->NearUnit("，。！"), std::make_pair(-1, 0.0));
    EXPECT_EQ(t->NearUnit(fx::distinctHan(22, 6)), std::make_pair(2, 1.0));
    EXPECT_EQ(t->NearUnit(substituted(fx::distinctHan(44, 4), { 0, 1 })), std::make_pair(3, 0.5));
    EXPECT_EQ(t->NearScore("你好你好"), 0.0);

    const struct {
        std::string text;
        int unit;
        double expected;
        bool ok;
        double progress;
    } cases[] = {
        { fx::distinctHan(20, 10), 2, 0.5, true, 0.5 },
        { fx::distinctHan(20, 20), 2, 0, true, 1.0 },
        { fx::distinctHan(15, 15), 2, 0, true, 0.5 },      // longer than needed: the last part counts
        { fx::distinctHan(40, 3), 3, 0, false, 0 },        // too short
        { fx::distinctHan(20, 10), 1, 0, false, 0 },       // no text in this language
        { fx::distinctHan(20, 10), 9, 0, false, 0 },       // no such unit
        { substituted(fx::distinctHan(44, 8), { 0, 2, 4, 6 }), 3, 0, true, 0.6 }, // score 0.5
        { substituted(fx::distinctHan(44, 8), { 0, 2, 4, 6, 7 }), 3, 0, false, 0 },
        { substituted(fx::distinctHan(44, 4), { 0 }), 3, 0, true, 0.4 }, // 0.75 for fewer than 8
        { substituted(fx::distinctHan(44, 4), { 0, 3 }), 3, 0, false, 0 },
        { fx::distinctHan(20, 10), 2, 1e300, true, 0.5 }, // the fraction only breaks ties
        { fx::distinctHan(20, 10), 2, -1e300, true, 0.5 },
        { fx::distinctHan(20, 10), 2, std::nan(""), true, 0.5 },
    };
    for (const auto& c : cases) {
        auto [ok, p] = t->UnitProgress(c.text, c.unit, c.expected);
        EXPECT_EQ(ok, c.ok) << c.text << " in " << c.unit;
        EXPECT_DOUBLE_EQ(p, c.progress) << c.text << " in " << c.unit;
    }
}

} // namespace
} // namespace speechscript
