/*
 * Checks the clean-up of a finished translation: assistant chatter is dropped, pieces of the
 * source that leaked through are cut out, and white space is tidied. What may be cut depends on
 * the scripts of the two languages, so the tables pair language names with texts, and the smaller
 * tests pin the script, fragment and boundary helpers. The last test adds the sensitive-word
 * filter.
 */
#include <gtest/gtest.h>

#include "internal/translate/ResultCleaning.h"

namespace {

// Rows are filled by position, so the order of the fields must match the tables.
struct Case {
    const char* source;
    const char* target;
    const char* sourceText;
    const char* translation;
    const char* want;
};

TEST(SanitizeTranslatedOutput, Table)
{
    // Japanese itself uses Han, so there only source runs standing alone are cut: 大会 goes from
    // "ようこそ 大会" but stays in "ようこそ大会", where it touches kana. Kana in a Chinese target is cut even
    // inside a run, giving 欢迎光临.
    const Case cases[] = {
        { "中文", "英语", "你好", "Sure! Please provide the TEXT you want.", "" },
        { "中文", "英语", "你好", "作为AI语言模型，我", "" },
        // Same language (or an unknown target): spacing and scripts stay.
        { "中文", "中文", "你好", "你好  한국\n世界", "你好  한국\n世界" },
        { "中文", "火星语", "你好", "Hello  世界", "Hello  世界" },
        { "中文", "英语", "你好世界", "Hello 世界 again", "Hello again" },
        { "中文", "英语", "价格", "Price 100, ok。", "Price 100, ok。" },
        { "中文", "日语", "欢迎 大会", "ようこそ 大会", "ようこそ" },
        { "中文", "日语", "欢迎 大会", "ようこそ大会", "ようこそ大会" },
        { "日语", "中文", "ようこそ", "欢迎ようこそ光临", "欢迎光临" },
        // A one-character run of the source is never a fragment.
        { "中文", "日语", "大", "大 きい", "大 きい" },
        // Chinese to Cantonese keeps Han fragments.
        { "中文", "粤语", "欢迎 大会", "欢迎 大会", "欢迎 大会" },
        { "中文", "英语", "你好", "Line one.\nLine  two.\t", "Line one. Line two." },
        { "英语", "泰语", "hello", "สวัสดี 你好 hello", "สวัสดี hello" },
        { "中文", "英语", "谢谢", "thanks thanks thanks thanks", "thanks thanks thanks thanks" },
        { "中文", "英语", "你好", "  ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate::sanitizeTranslatedOutput(c.source, c.target, c.sourceText, c.translation), c.want)
            << c.source << "->" << c.target << ": " << c.translation;
}

TEST(SanitizeTranslatedOutput, Pieces)
{
    EXPECT_EQ(translate::scriptKindForRune(U'中'), "han");
    EXPECT_EQ(translate::scriptKindForRune(U'3'), "");
    EXPECT_EQ(translate::scriptKindForRune(U'Ж'), "cyrillic");
    EXPECT_EQ(translate::languageScriptKinds("日语"), (std::vector<std::string_view> { "han", "hiragana", "katakana" }));
    // English as a source names no leaking script, which fits the Thai row above, where "hello"
    // stays and 你好 goes.
    EXPECT_EQ(translate::sourceLeakScriptKinds("英语"), std::vector<std::string_view> {});
    EXPECT_EQ(translate::targetExpectedScriptKinds("xx-unknown"), std::vector<std::string_view> { "latin" });
    EXPECT_TRUE(translate::shouldStripSourceFragments("zh", "en"));
    EXPECT_FALSE(translate::shouldStripSourceFragments("yue", "zh"));
    EXPECT_FALSE(translate::shouldStripSourceFragments("", "en"));
    // A run ends at any character of another script or punctuation, so A会场 yields 会场. The repeated
    // 欢迎大家 is listed once, in order of first appearance.
    EXPECT_EQ(translate::extractScriptFragments(" 欢迎大家，欢迎大家 来到A会场 ", "han"), (std::vector<std::string> { "欢迎大家", "来到", "会场" }));
    // Each removed fragment leaves one space beside the space already there, hence two on either
    // side; 大会x is kept because a letter touches it.
    EXPECT_EQ(translate::replaceStandaloneFragment("大会 大会x 大会", "大会"), "  大会x  ");
}

TEST(SafeBoundaries, Table)
{
    // Offsets count bytes: XX is 2 to 4, 敏感 is 6 to 12 at three bytes a character, and the text
    // ends at 16. Negative, empty and overlong ranges are rejected.
    const std::string t = "a XX, 敏感词b";
    EXPECT_TRUE(translate::fragmentHasSafeBoundaries(t, 2, 4));
    EXPECT_FALSE(translate::fragmentHasSafeBoundaries(t, 1, 3)); // preceded by a letter
    EXPECT_FALSE(translate::fragmentHasSafeBoundaries(t, 6, 12)); // followed by "词"
    EXPECT_TRUE(translate::fragmentHasSafeBoundaries(t, 6, 16));  // 敏感词b up to the end
    EXPECT_FALSE(translate::fragmentHasSafeBoundaries(t, -1, 2));
    EXPECT_FALSE(translate::fragmentHasSafeBoundaries(t, 3, 3));
    EXPECT_FALSE(translate::fragmentHasSafeBoundaries(t, 0, 99));
}

TEST(CleanForDisplay, AddsSensitiveFilter)
{
    EXPECT_EQ(translate::cleanTranslationForDisplay("中文", "英语", "你好", "Hello XX world", { "XX" }), "Hello world");
    EXPECT_EQ(translate::cleanTranslationForDisplay("中文", "英语", "你好", "XX", { "XX" }), "");
}

} // namespace
