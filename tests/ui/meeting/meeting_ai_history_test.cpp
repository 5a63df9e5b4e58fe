/*
 * Checks the in-memory history of recognized sentences and translations, using a manual clock so
 * that entry times can be compared exactly. The tests add entries, then read the lists newest
 * first, together with Version(), which counts the additions that took effect. Both kinds of entry
 * are trimmed and limited to twenty, but they treat repeats differently: a repeated sentence is
 * ignored, while a repeated translation renews its entry.
 */
#include <gtest/gtest.h>

#include "internal/ui/meeting/MeetingAIHistory.h"

namespace {

using ui::MeetingAIHistory;
using namespace std::chrono_literals;

std::vector<std::string> texts(const std::vector<ui::MeetingAIRecognized>& list)
{
    std::vector<std::string> out;
    for (auto& r : list)
        out.push_back(r.Text);
    return out;
}

TEST(MeetingAIHistory, RecognizedKeepsTheLastTwentyNewestFirstWithoutRepeats)
{
    core::ManualClock clock;
    MeetingAIHistory h(clock);
    h.addRecognized("中文", "  第一句  ");
    h.addRecognized("中文", "第一句"); // the same sentence again: nothing
    EXPECT_EQ(h.Version(), 1u);
    h.addRecognized("中文", "第二句");
    h.addRecognized("中文", "第一句"); // after another one it counts again
    EXPECT_EQ(texts(h.recognized()), (std::vector<std::string> { "第一句", "第二句", "第一句" }));
    EXPECT_EQ(h.recognized().front().Lang, "中文");
    EXPECT_EQ(h.recognized().front().At, clock.now());

    for (int i = 0; i < 20; ++i)
        h.addRecognized("英语", "s" + std::to_string(i));
    auto list = h.recognized();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().Text, "s19");
    EXPECT_EQ(list.back().Text, "s0");
    // 1 + 2 + 20 = 23: the ignored repeat did not count, and entries pushed out of the list do not
    // lower the number.
    EXPECT_EQ(h.Version(), 23u);
}

TEST(MeetingAIHistory, TranslationReplacesTheNewestEntryOfTheSameSource)
{
    core::ManualClock clock;
    MeetingAIHistory h(clock);
    h.addTranslation("中文", "英语", "你好", "Hello");
    clock.advance(2s);
    // Taken before the repeat, so that its time can be compared with the renewed entry's.
    auto copy = h.translations("en");
    // "en" and the padded source still match the first entry, so names and codes of a language are
    // treated as equal and the source is trimmed.
    h.addTranslation("中文", "en", " 你好 ", "Hello");
    EXPECT_EQ(h.Version(), 2u) << "a repeated translation still counts";
    auto list = h.translations("英语");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].TargetLang, "英语") << "the names stay as first recorded";
    EXPECT_EQ(list[0].At, clock.now());
    EXPECT_NE(copy[0].At, list[0].At) << "a copy handed out does not change";

    h.addTranslation("中文", "日语", "你好", "こんにちは");
    // The same source under another target language is an entry of its own.
    EXPECT_EQ(h.translations("英语").size(), 1u);
    EXPECT_EQ(h.translations("ja").front().Translated, "こんにちは");
    EXPECT_TRUE(h.translations("泰语").empty());

    for (int i = 0; i < 21; ++i)
        h.addTranslation("中文", "英语", "句" + std::to_string(i), "s" + std::to_string(i));
    list = h.translations("英语");
    // 21 new sentences push out 你好 and 句0, which leaves 句20 down to 句1.
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().Source, "句20");
    EXPECT_EQ(list.back().Source, "句1");
}

TEST(MeetingAIHistory, BlankPartsAddNothing)
{
    core::ManualClock clock;
    MeetingAIHistory h(clock);
    h.addRecognized("中文", "  ");
    h.addTranslation("中文", "英语", " ", "Hello");
    h.addTranslation("中文", "英语", "你好", "\n");
    h.addTranslation("中文", "  ", "你好", "Hello");
    // A repeated translation raises the version as well, so zero shows that none of the four calls
    // was recorded.
    EXPECT_EQ(h.Version(), 0u);
    EXPECT_TRUE(h.recognized().empty());
}

} // namespace
