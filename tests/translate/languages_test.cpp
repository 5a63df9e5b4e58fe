/*
 * Checks how names for a language, in Chinese, English or code form, are reduced to one short
 * code, and what the rest of the language helpers build on that code. Most tests are tables walked
 * by one loop, with the input streamed into the failure text so that a bad row can be found. The
 * supported lists feed the label lookup, which turns a free-form name back into the spelling used
 * by a given list. The last test covers a separate job: removing Chinese, kana and bopomofo from
 * source text that is split into a committed and a live part.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/translate/Languages.h"

namespace {

using translate::NormalizeLanguage;

// Each row is one language: the code on the left has to come out for every spelling on the right,
// including the code itself. A new alias belongs in the row of its language.
TEST(NormalizeLanguage, EveryLabelAndName)
{
    struct Case {
        const char* code;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        { "zh", { "中", "中文", "汉语", "简体中文", "chinese", "zh", "zh-cn" } },
        { "yue", { "粤语", "广东话", "cantonese", "yue", "zh-yue" } },
        { "en", { "英", "英语", "english", "en", "en-us", "en-gb" } },
        { "ru", { "俄", "俄语", "russian", "ru", "ru-ru" } },
        { "th", { "泰", "泰语", "thai", "th", "th-th" } },
        { "ko", { "韩", "韩语", "korean", "kor", "ko", "ko-kr" } },
        { "ja", { "日", "日语", "japanese", "ja", "ja-jp" } },
        { "id", { "印尼", "印尼语", "印度尼西亚语", "indonesian", "id", "id-id" } },
        { "vi", { "越南", "越南语", "vietnamese", "vi", "vi-vn" } },
        { "de", { "德", "德语", "german", "de", "de-de" } },
        { "fr", { "法", "法语", "french", "fr", "fr-fr" } },
        { "ar", { "阿拉伯", "阿拉伯语", "arabic", "ara", "ar", "ar-sa" } },
        { "ms", { "马来", "马来语", "马来西亚语", "malay", "ms", "ms-my" } },
        { "es", { "西语", "西班牙语", "spanish", "es", "es-es", "es-mx" } },
        { "pt", { "葡语", "葡萄牙语", "portuguese", "pt", "pt-pt", "pt-br" } },
        { "it", { "意语", "意大利语", "italian", "it", "it-it" } },
        { "tr", { "土耳其语", "turkish", "tr", "tr-tr" } },
        { "hi", { "印地", "印地语", "hindi", "hi", "hi-in" } },
        { "my", { "缅语", "缅甸语", "burmese", "myanmar", "my", "my-mm" } },
        { "km", { "高棉语", "柬埔寨语", "khmer", "km", "km-kh" } },
        { "tl", { "他加禄语", "菲律宾语", "filipino", "tagalog", "fil", "tl", "tl-ph" } },
    };
    for (const auto& c : cases) {
        for (const char* name : c.names)
            EXPECT_EQ(NormalizeLanguage(name), c.code) << name;
    }
}

// The input is trimmed and lower-cased before it is looked up. What is in no table still passes if
// it is two bytes long, or five bytes with a hyphen as the third, in which case the first two
// bytes are the result. Everything else gives an empty string, which callers have to read as "not
// recognised".
TEST(NormalizeLanguage, FormsAndFallbacks)
{
    struct Case {
        std::string in;
        const char* want;
    };
    // In "é-ab" the é takes two bytes, so the hyphen is the third byte and é is returned; in "中-a"
    // it is the fourth byte and the result is empty. The last row holds the bytes E8 8B B1 E8 AF
    // AD, each turned into a character of its own; put back together they are the six bytes of 英语,
    // hence "en".
    const Case cases[] = {
        { " English ", "en" },
        { "ZH-CN", "zh" },
        { "pt-BR", "pt" },
        { "Cantonese", "yue" },
        { "\t日语\n", "ja" },
        { "\u3000英语\u3000", "en" },    // ideographic spaces trimmed too
        { "zh-TW", "zh" },               // five bytes with a hyphen
        { "nl-be", "nl" },
        { "nl", "nl" },                  // two bytes pass through
        { "XX", "xx" },
        { "zh-Hans", "" },
        { "yue-hk", "" },
        { "en_us", "" },                 // five bytes, no hyphen
        { "x", "" },
        { "", "" },
        { "   ", "" },
        { "西", "" },                    // only some single characters count
        { "中文版", "" },                 // no prefix matching
        { "english language", "" },
        { "中-a", "" },                  // five bytes, but the first character is three
        { "é-ab", "é" },
        // The label read as Latin-1 on the way is repaired first.
        { "\u00E8\u008B\u00B1\u00E8\u00AF\u00AD", "en" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeLanguage(c.in), c.want) << '"' << c.in << '"';
}

TEST(Labels, ListsAndCodes)
{
    // The order of the list is part of the contract, as the whole vector is compared.
    auto targets = translate::supportedTargetLanguages();
    const std::vector<std::string> wantTargets { "中文", "粤语", "英语", "俄语", "泰语", "韩语", "日语", "印尼语", "越南语",
        "德语", "法语", "阿拉伯语", "马来语", "西班牙语", "葡萄牙语", "意大利语", "土耳其语", "印地语", "缅甸语", "柬埔寨语",
        "菲律宾语" };
    EXPECT_EQ(targets, wantTargets);
    // Runs parallel to the target list: a label added there needs its code at the same position
    // here.
    const char* codes[] = { "zh", "yue", "en", "ru", "th", "ko", "ja", "id", "vi", "de", "fr", "ar", "ms", "es", "pt",
        "it", "tr", "hi", "my", "km", "tl" };
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(NormalizeLanguage(targets[i]), codes[i]) << targets[i];

    // A fresh copy: the caller may change it.
    targets[0] = "changed";
    EXPECT_EQ(translate::supportedTargetLanguages()[0], "中文");

    auto sources = translate::supportedSourceLanguages();
    // Fatal on a mismatch, because the lines below index up to 14.
    ASSERT_EQ(sources.size(), 15u);
    // The source list is the first 13 targets, up to 马来语, and then skips ahead to Burmese and
    // Khmer. Spanish, for one, can be a target but not a source.
    EXPECT_TRUE(std::equal(sources.begin(), sources.begin() + 13, wantTargets.begin()));
    EXPECT_EQ(sources[13], "缅甸语");
    EXPECT_EQ(sources[14], "柬埔寨语");
}

// Two names are equal when their keys are equal and not empty. The key is the language code or,
// for an unknown name, the trimmed lower-case name itself, so "Klingon" matches "klingon ". Blank
// input has an empty key and matches nothing, not even another blank.
TEST(SameLanguage, KeysAndFallbacks)
{
    EXPECT_TRUE(translate::sameLanguage("英语", "en-US"));
    EXPECT_TRUE(translate::sameLanguage("Cantonese", "粤语"));
    EXPECT_TRUE(translate::sameLanguage("Klingon", "klingon "));
    EXPECT_FALSE(translate::sameLanguage("", ""));
    EXPECT_FALSE(translate::sameLanguage("  ", "\t"));
    EXPECT_FALSE(translate::sameLanguage("中文", "粤语"));
    EXPECT_FALSE(translate::sameLanguage("英语", ""));

    EXPECT_EQ(translate::normalizedLangKey("Klingon"), "klingon");
    EXPECT_EQ(translate::normalizedLangKey(" 印尼 "), "id");
    EXPECT_EQ(translate::normalizedLangKey("EN-gb"), "en");
    EXPECT_EQ(translate::normalizedLangKey(""), "");
}

// The name and the list entries are matched by code, and the entry is returned as the list spells
// it, so the result depends on the list passed in.
TEST(CanonicalLanguageLabel, Table)
{
    const auto targets = translate::supportedTargetLanguages();
    EXPECT_EQ(translate::canonicalLanguageLabel("english", targets), "英语");
    EXPECT_EQ(translate::canonicalLanguageLabel("zh-TW", targets), "中文");
    EXPECT_EQ(translate::canonicalLanguageLabel("pt-br", targets), "葡萄牙语");
    EXPECT_EQ(translate::canonicalLanguageLabel("Burmese", translate::supportedSourceLanguages()), "缅甸语");
    // Recognised as "es", but the source list has no entry with that code.
    EXPECT_EQ(translate::canonicalLanguageLabel("Spanish", translate::supportedSourceLanguages()), "");

    const std::vector<std::string> twoChinese { "汉语", "中文" };
    EXPECT_EQ(translate::canonicalLanguageLabel("zh", twoChinese), "中文"); // the later one wins

    // Not recognised but literally in the list (after trimming the name).
    const std::vector<std::string> custom { "第1列", "Klingon" };
    EXPECT_EQ(translate::canonicalLanguageLabel(" 第1列 ", custom), "第1列");
    EXPECT_EQ(translate::canonicalLanguageLabel("Klingon", custom), "Klingon");
    // The literal fallback compares case, unlike the match by code, so the entry "Klingon" is not
    // found.
    EXPECT_EQ(translate::canonicalLanguageLabel("klingon", custom), "");
    EXPECT_EQ(translate::canonicalLanguageLabel("", custom), "");
    EXPECT_EQ(translate::canonicalLanguageLabel("英语", {}), "");
}

// The tag is the upper-case form of the language key, with "TEXT" standing in for blank input so
// that the display never gets an empty tag. 第1列 has no letters to change and comes back as it is.
TEST(DisplayLanguageTag, Table)
{
    EXPECT_EQ(translate::displayLanguageTag("中文"), "ZH");
    EXPECT_EQ(translate::displayLanguageTag("粤语"), "YUE");
    EXPECT_EQ(translate::displayLanguageTag("en-US"), "EN");
    EXPECT_EQ(translate::displayLanguageTag(" Klingon "), "KLINGON");
    EXPECT_EQ(translate::displayLanguageTag("第1列"), "第1列");
    EXPECT_EQ(translate::displayLanguageTag(""), "TEXT");
    EXPECT_EQ(translate::displayLanguageTag("  "), "TEXT");
}

// A run starts at a Han, kana or bopomofo character and swallows the spaces and punctuation after
// it. Between surviving words one space is left: "Hello 你好 world" keeps the one before the run,
// and "A你 B" keeps the one inside it. At the start of the text none is left. Punctuation before a
// run stays, as the "…" in "…你好" shows.
TEST(StripHanFromSourceDisplay, Table)
{
    struct Case {
        const char* committed;
        const char* live;
        const char* wantCommitted;
        const char* wantLive;
    };
    const Case cases[] = {
        { "Hello 你好 world", "", "Hello world", "" },
        { "你好，world", "", "world", "" },
        { "你 好", "", "", "" },
        { "A你 B", "", "A B", "" },
        { "…你好", "，ok", "…", "ok" },         // the live text continues the committed one
        { "Hello", " 你好。 world", "Hello", " world" },
        { "ありがとう、カタカナ! ㄅㄆ ok", "", "ok", "" }, // kana and bopomofo go too
        { "สวัสดี 你好 ครับ", "", "สวัสดี ครับ", "" },
        { "你好\n 下一行 text", "", "\n text", "" },   // a line feed ends the run
        { "line\u3000你\u3000\u3000x", "", "line\u3000x", "" },
        { "中文-dash", "", "dash", "" },          // the hyphen is punctuation right after Han
        { "中文 - dash", "", "dash", "" },        // spaces do not end the run
        { "", "", "", "" },
    };
    for (const auto& c : cases) {
        // Both parts go in together because a run can cross the border: the comma that opens "，ok"
        // is dropped only because the committed text ends in Han.
        auto [committed, live] = translate::stripHanFromSourceDisplay(c.committed, c.live);
        EXPECT_EQ(committed, c.wantCommitted) << c.committed << " | " << c.live;
        EXPECT_EQ(live, c.wantLive) << c.committed << " | " << c.live;
    }
}

} // namespace
