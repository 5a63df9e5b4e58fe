/*
 * Pins down the text functions that turn successive recognition results into one growing
 * transcript: comparing old and new text, finding the part to append, joining pieces, cutting at a
 * mark and bounding the length. Inputs are literals or strings built by a small helper, and the
 * tests share no state, so they can run in any order. The expected cut positions and window sizes
 * count characters, not bytes, which matters because much of the text is multi-byte UTF-8. Many
 * cases sit on both sides of a limit, so a changed threshold shows up as a changed row.
 */
#include <gtest/gtest.h>

#include "internal/core/Strings.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Utf8.h"

namespace {

using namespace std::chrono_literals;

// `n` counts copies, not characters: repeat("字，", 2000) is 4000 characters long. Zero or a
// negative count gives an empty string.
std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(NormalizedForms, KeepSentenceMarksAndEndPositions)
{
    // Spaces and "$" are dropped, letters are lowered and sentence marks stay. Each entry of
    // `ends` is the position just past that character in the source, counted in characters: "你" is
    // the sixth character, so its end is 6, while "x" ends at 11 because the dropped space and "$"
    // still count.
    auto f = textfix::normalizeForASRDiff(" Hi, 你好！ $x");
    EXPECT_EQ(f.chars, U"hi,你好！x");
    EXPECT_EQ(f.ends, (std::vector<std::size_t> { 2, 3, 4, 6, 7, 8, 11 }));
    // The lenient form drops the sentence marks too. stripPunctAndSpace below removes the same
    // characters but keeps the case, so its "X" stays upper case.
    auto l = textfix::normalizeForASRLenientDiff("Hi, 你好！ $x");
    EXPECT_EQ(l.chars, U"hi你好x");
    EXPECT_EQ(textfix::stripPunctAndSpace("Hi, 你好！ $X"), "Hi你好X");
}

struct AppendCase {
    const char* old;
    const char* next;
    // Unset when there is nothing to append, whether the texts are equal, the new one is contained
    // in the old one, or the two are unrelated.
    std::optional<std::string> tail;
};

TEST(SnapshotAppend, Table)
{
    const AppendCase cases[] = {
        { "我们今天", "我们今天去北京", "去北京" },
        { "", "你好", "你好" },
        { "你好", " 你好 ", std::nullopt },
        { "你好", "", std::nullopt },
        // Normalised forms differ at the comma; the lenient forms match.
        { "Hello, world", "hello world how", "how" },
        // Suffix-prefix overlap of 4 characters.
        { "今天天气很好", "天气很好我们出去", "我们出去" },
        // Old contains new.
        { "你好。", "你好", std::nullopt },
        // Lenient forms equal: an empty tail is not ok.
        { "你好!", "你好！", std::nullopt },
        { "abc", "xyz", std::nullopt },
        // A suffix-prefix overlap below 3 characters does not count.
        { "今天很好", "很好我们", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(textfix::computeSnapshotAppend(c.old, c.next), c.tail) << c.old << " -> " << c.next;
}

TEST(SnapshotAppend, TailFunctions)
{
    // Unlike computeSnapshotAppend, the tail functions tell a match with nothing left (an empty
    // string) from no match (nullopt).
    EXPECT_EQ(textfix::computeNormalizedForwardTail("你好", "你好"), std::string());
    EXPECT_EQ(textfix::computeNormalizedForwardTail("你好", "你好，世界"), "，世界");
    // The comma counts in the normalised form, so the old text is longer than the new one and
    // cannot be its prefix.
    EXPECT_EQ(textfix::computeNormalizedForwardTail("你好，", "你好"), std::nullopt);
    EXPECT_EQ(textfix::computeLenientForwardTail("你好!", "你好！"), std::string());
    // The minimum is 3 but the new text has only 2 characters; as the whole of it ends the old
    // text, the answer is an empty tail and not nullopt. In the last of these three calls the
    // overlap "ab" is also 2, but "d" is left over, so there it is refused.
    EXPECT_EQ(textfix::computeNormalizedSuffixPrefixTail("abc", "bc", 3), std::string());
    EXPECT_EQ(textfix::computeNormalizedSuffixPrefixTail("xabc", "abcd", 3), "d");
    EXPECT_EQ(textfix::computeNormalizedSuffixPrefixTail("xab", "abd", 3), std::nullopt);
    // The space is dropped but the comma is kept: "hello" matches, then "w" meets ",", which gives
    // 5.
    EXPECT_EQ(textfix::computeNormalizedSharedPrefixLen("Hello world", "hello, world"), 5u);
    EXPECT_EQ(textfix::computeNormalizedSharedPrefixLen(" ", "x"), 0u);
}

TEST(SnapshotAppend, LongOldText)
{
    // Only as much of a long committed text is read as the comparison needs;
    // the answers are those of the whole text.
    std::string old = repeat("字，", 2000);
    std::string next = repeat("字,", 2000) + "尾巴";
    // The full-width and the ASCII comma stay different when normalised, so the texts part at the
    // second character. The lenient form drops both and matches all 2000 pairs.
    EXPECT_EQ(textfix::computeNormalizedForwardTail(old, next), std::nullopt);
    // The tail starts right after the last matched character.
    EXPECT_EQ(textfix::computeLenientForwardTail(old, next), ",尾巴");
    EXPECT_EQ(textfix::computeSnapshotAppend(old, next), ",尾巴");
    // After 2000 equal characters "多" meets "尾", so a mismatch at the very end of a long text must
    // still be seen.
    EXPECT_EQ(textfix::computeLenientForwardTail(old + "多", next), std::nullopt);
    EXPECT_EQ(textfix::computeSnapshotAppend(repeat("甲", 3000) + "今天天气很好", "天气很好我们出去"), "我们出去");
    // "$ " normalises to nothing, and an empty old text has no suffix that could overlap.
    EXPECT_EQ(textfix::computeNormalizedSuffixPrefixTail("$ ", "abc", 1), std::nullopt);
}

TEST(LiveText, ExtendsIgnoringPunct)
{
    EXPECT_TRUE(textfix::extendsLiveIgnoringPunct("你好，世", "你好世界。"));
    // A live text of marks alone is empty once stripped. It would be a prefix of everything, so it
    // has to be refused explicitly.
    EXPECT_FALSE(textfix::extendsLiveIgnoringPunct("，。", "你好"));
    EXPECT_FALSE(textfix::extendsLiveIgnoringPunct("你们", "你好"));
}

TEST(LiveText, StaleRepeatOfCommitted)
{
    // With marks ignored, "很好" ends the second argument, so it is a repeat. "好" ends it as well,
    // but a single character is too weak as evidence. The third argument is a second text to
    // compare with: "今天" is found at its start although the second argument is unrelated.
    EXPECT_TRUE(textfix::isStaleRepeatOfCommitted("很好。", "今天天气很好", ""));
    EXPECT_FALSE(textfix::isStaleRepeatOfCommitted("好", "今天天气很好", ""));
    EXPECT_TRUE(textfix::isStaleRepeatOfCommitted("今天", "别的", " 今天天气很好"));
    EXPECT_FALSE(textfix::isStaleRepeatOfCommitted("明天", "今天天气很好", "今天"));
    EXPECT_TRUE(textfix::isStaleRepeatOfCommitted("good!", "it is good.", ""));
}

// A cut is the number of characters up to and including the mark, and 0 means no cut. In the first
// row the comma is the fifth character: 5 passes a minimum of 3 but not one of 6. An ASCII mark
// counts only before a space or at the end, which keeps "3.5" and "a,b" whole, while a full-width
// mark needs no space. Colons and "、" are tried here with `clause` set; without it a colon gives
// no cut.
TEST(ClauseCut, Table)
{
    struct Case {
        const char* text;
        int minimum;
        bool clause;
        std::size_t want;
    } const cases[] = {
        { "我们今天，去北京", 3, false, 5 },
        { "我们今天，去北京", 6, false, 0 },
        { "Version 3.5 is out", 0, true, 0 },
        { "a,b", 0, true, 0 },
        { "Hello, world", 0, false, 6 },
        { "Done.", 0, false, 5 },
        { "第一：第二", 0, false, 0 },
        { "第一：第二", 0, true, 3 },
        { "a、b", 0, true, 2 },
        { "note: x", 0, false, 0 },
        { "note: x", 0, true, 5 },
        // The last mark is too short: earlier marks are not tried.
        { "一二三四五。六，七", 9, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(textfix::lastClauseCutRunes(c.text, c.minimum, c.clause), c.want) << c.text;
}

TEST(WindowTrim, BackwardMarkWinsOverCloserMark)
{
    // 300 characters; "。" 250 from the end and another mark 230 from the end.
    std::string text = repeat("a", 49) + "。" + repeat("b", 19) + "。" + repeat("c", 230);
    // The positions rest on this sum, 49 + 1 + 19 + 1 + 230. A plain cut to 240 would fall at 60;
    // cutting after the first mark, at 50, keeps 250, and after the second, at 70, would keep only
    // 230.
    ASSERT_EQ(core::utf8::runeCount(text), 300u);
    std::string got = textfix::trimTrailingTextWindowPreferBoundary(text, 240);
    EXPECT_EQ(core::utf8::runeCount(got), 250u);
    EXPECT_EQ(got, repeat("b", 19) + "。" + repeat("c", 230));
}

TEST(WindowTrim, LongText)
{
    // 4250 characters put the plain cut at 4010. The mark ends at 4001, a little before it, so 249
    // characters remain.
    std::string text = repeat("字", 4000) + "。" + repeat("b", 249);
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(text, 240), repeat("b", 249));
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(repeat("字", 4800), 4800), repeat("字", 4800));
    // One character over the limit, with no mark to cut at, loses exactly that character.
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(repeat("字", 4801), 4800), repeat("字", 4800));
    // Exactly n characters after trimming: the whole text.
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary("  " + repeat("字", 240) + " ", 240), repeat("字", 240));
}

TEST(WindowTrim, FallbacksAndLimits)
{
    std::string plain = repeat("字", 300);
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(plain, 240), repeat("字", 240));
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary("  short  ", 240), "short");
    // A limit of 0 means no limit: the text is only trimmed.
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(" abc ", 0), "abc");

    // Forward search: a mark just after the hard cut.
    std::string fwd = repeat("x", 65) + "，" + repeat("y", 234);
    // The plain cut is at 60 and the mark ends at 66, so the result is 234 characters, fewer than
    // the 240 asked for.
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(fwd, 240), repeat("y", 234));
    // Forward again at a space when there is no mark.
    std::string spaced = repeat("x", 65) + " " + repeat("y", 234);
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(spaced, 240), repeat("y", 234));
    // U+200B is a cut mark.
    std::string zw = repeat("x", 65) + "\u200B" + repeat("y", 234);
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(zw, 240), repeat("y", 234));

    // N = 20 on 100 characters: never fewer than 20 characters.
    std::string marks;
    for (int i = 0; i < 50; ++i)
        marks += "a,";
    for (int n : { 5, 20, 23 }) {
        std::string got = textfix::trimTrailingTextWindowPreferBoundary(marks, n);
        std::size_t len = core::utf8::runeCount(got);
        EXPECT_GE(len, static_cast<std::size_t>(n) - 1) << n; // the trailing "," may be followed by nothing
        // Integer division makes the upper limits 6, 26 and 30 for 5, 20 and 23.
        EXPECT_LE(len, static_cast<std::size_t>(n + n / 3)) << n;
    }
    std::string noMarks = repeat("z", 100);
    EXPECT_EQ(textfix::trimTrailingTextWindowPreferBoundary(noMarks, 20), repeat("z", 20));
}

TEST(Join, Table)
{
    struct Case {
        const char* left;
        const char* right;
        const char* want;
    } const cases[] = {
        { "你好", "世界", "你好 世界" },
        { "Hello,", "world", "Hello, world" },
        { "价格", "100", "价格100" },
        { "Hello", "，", "Hello，" },
        { " a ", "", "a" },
        { "", " b", "b" },
        { "Hello", "world", "Hello world" },
        { "AI", "芯片", "AI 芯片" },
        { "สวัสดี", "ครับ", "สวัสดี ครับ" },
        { "สวัสดี", "Bob", "สวัสดี Bob" },
        { "end.", "\"Quote", "end. \"Quote" },
        { "(", "x", "(x" },
        { "你好。", "世界", "你好。世界" },
        { "안녕", "하세요", "안녕 하세요" },
        { "1", "2", "1 2" },
        { "你好", "123", "你好123" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textfix::JoinRecognizedChunk(c.left, c.right), c.want) << c.left << "|" << c.right;
        // The same table checks the in-place form. The left side is trimmed here first, because
        // the wanted texts have no outer spaces; the right side is passed as it is.
        std::string grown(core::trimSpace(c.left));
        textfix::appendRecognizedChunk(grown, c.right);
        EXPECT_EQ(grown, c.want) << c.left << "|" << c.right;
    }
    // 0 stands for no character on that side, so nothing needs separating; a space already there
    // is not doubled.
    EXPECT_FALSE(textfix::needsRecognizedChunkSpace(0, U'a'));
    EXPECT_FALSE(textfix::needsRecognizedChunkSpace(U'a', U' '));
}

// Here the rule differs from JoinRecognizedChunk, which puts a space between "你好" and "世界":
// joinClauses keeps a joint closed when either side is Chinese, and opens it between words of
// spaced scripts. Changing one to match the other breaks one of the two tables.
TEST(Join, ClausesOfOneSpeech)
{
    struct Case {
        const char* before;
        const char* after;
        const char* want;
    };
    const Case cases[] = {
        // Chinese, Japanese and Thai joints stay as they are.
        { "大家好，", "欢迎参加今天的会议。", "大家好，欢迎参加今天的会议。" },
        { "皆さん、", "こんにちは。", "皆さん、こんにちは。" },
        { "สวัสดีครับ", "ยินดีต้อนรับ", "สวัสดีครับยินดีต้อนรับ" },
        // English after a comma, a full stop, a letter and a digit.
        { "Hello everyone,", "and welcome", "Hello everyone, and welcome" },
        { "silent mode.", "Thank you.", "silent mode. Thank you." },
        { "Next", "let me", "Next let me" },
        { "in 2024", "we grew", "in 2024 we grew" },
        { "Привет,", "друзья", "Привет, друзья" },
        // Mixed: a side in Chinese keeps the joint closed.
        { "大家好，", "Hello", "大家好，Hello" },
        { "Hello,", "大家好", "Hello,大家好" },
        // A space already there, on either side.
        { "Hello everyone, ", "and welcome", "Hello everyone, and welcome" },
        { "Hello everyone,", " and welcome", "Hello everyone, and welcome" },
        // Punctuation after the joint, or an opening one before it.
        { "Hello everyone", ", and welcome", "Hello everyone, and welcome" },
        { "He said (", "quietly)", "He said (quietly)" },
        // Nothing on one side.
        { "", "Hello", "Hello" },
        { "Hello", "", "Hello" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(textfix::joinClauses(c.before, c.after), c.want) << c.before << "|" << c.after;
}

// Blank new text adds nothing, and the old text comes back trimmed. In the last case the joined
// text has 61 characters, so a limit of 40 puts the plain cut at 21; the search then moves forward
// to the space and leaves the 30 letters after it.
TEST(Join, AppendBounded)
{
    EXPECT_EQ(textfix::appendRecognizedTextBounded(" 你好 ", " ", 240), "你好");
    EXPECT_EQ(textfix::appendRecognizedTextBounded("", "世界", 240), "世界");
    EXPECT_EQ(textfix::appendRecognizedTextBounded("Hello", "world", 240), "Hello world");
    // Joined with a space, then cut after that space.
    EXPECT_EQ(textfix::appendRecognizedTextBounded(repeat("a", 30), repeat("b", 30), 40), repeat("b", 30));
}

// Rows differ in one value to bracket the limits: 10 added characters are suppressed at 200ms but
// not at 400ms, and 13 are not even at 200ms. On the 70-character text a single new character gets
// through at 100ms. A text that is unchanged, or has only lost its final mark, is suppressed even
// after 10s.
TEST(RapidCommit, Table)
{
    std::string base = repeat("字", 100);
    std::string seventy = repeat("词", 70);
    struct Case {
        std::string previous;
        std::string next;
        core::Duration gap;
        bool want;
    } const cases[] = {
        { base, base + repeat("新", 10), 200ms, true },
        { base, base + repeat("新", 10), 400ms, false },
        { base, base + repeat("新", 13), 200ms, false },
        { seventy, seventy + "新", 100ms, false },
        { seventy, seventy, 10s, true },
        { seventy + "。", seventy, 10s, true },
        { "", "x", 0ms, false },
        // Not a byte prefix, but 90 of 100 normalised characters shared.
        { base, repeat("字", 90) + repeat("改", 10), 100ms, true },
        { base, repeat("字", 70) + repeat("改", 30), 100ms, false },
    };
    // The texts run to 113 characters, so a failure prints their lengths instead.
    for (const auto& c : cases)
        EXPECT_EQ(textfix::shouldSuppressRapidAudienceCommit(c.previous, c.next, c.gap), c.want)
            << core::utf8::runeCount(c.previous) << "/" << core::utf8::runeCount(c.next);
}

} // namespace
