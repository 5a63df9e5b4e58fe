#include <gtest/gtest.h>

#include <thread>

#include "internal/translate/SensitiveWords.h"

namespace {

using translate::ReplacementRule;
using Words = std::vector<std::string>;
using Rules = std::vector<ReplacementRule>;

TEST(ProtectionStorage, LoadsAndSavesWords)
{
    core::MemoryPreferenceStore store;
    store.SetString("ui.sensitive_words", " b\n a \n\r\nb\n");
    EXPECT_EQ(translate::loadSensitiveWords(store, "ui.sensitive_words"), (Words { "a", "b" }));
    EXPECT_EQ(translate::loadSensitiveWords(store, "missing"), Words {});

    Words inMemory { "c", "b", " a", "", "b" };
    translate::saveSensitiveWords(store, "ui.sensitive_words", inMemory);
    EXPECT_EQ(store.StringWithFallback("ui.sensitive_words", "?"), "a\nb\nc");
    EXPECT_EQ(inMemory, (Words { "c", "b", " a", "", "b" })) << "the caller's list is not changed";
}

TEST(ProtectionStorage, LoadsAndSavesRules)
{
    core::MemoryPreferenceStore store;
    store.SetString("r", "x\n \tdropped\na\tb\tc\nz\t y \nz\t y\nm\tn\r\n");
    EXPECT_EQ(translate::loadReplacementRules(store, "r"), (Rules { { "a", "b\tc" }, { "m", "n" }, { "x", "" }, { "z", "y" } }));

    translate::saveReplacementRules(store, "r", { { " b ", "2" }, { "a", "" }, { "", "lost" }, { "b", "1" }, { "b", "1" } });
    EXPECT_EQ(store.StringWithFallback("r", ""), "a\t\nb\t1\nb\t2");
    EXPECT_EQ(translate::loadReplacementRules(store, "r"), (Rules { { "a", "" }, { "b", "1" }, { "b", "2" } }));
}

TEST(SourceProtection, RulesAndWords)
{
    EXPECT_EQ(translate::applyReplacementRules("   ", { { " ", "x" } }), "   ");
    EXPECT_EQ(translate::filterSensitiveText("   ", { " " }), "   ");
    // Rules apply in list order, each on the result of the one before.
    EXPECT_EQ(translate::applyReplacementRules("a", { { "a", "b" }, { "b", "c" } }), "c");
    EXPECT_EQ(translate::applyReplacementRules("aaa", { { "aa", "b" } }), "ba");
    EXPECT_EQ(translate::applyReplacementRules("删掉这个", { { "这个", "" } }), "删掉");
    // No boundary test for the source text.
    EXPECT_EQ(translate::filterSensitiveText("EMAIL AI", { "AI" }), "EML ");
    EXPECT_EQ(translate::applyProtectedText("open ai 的 XX", { { "open ai", "OpenAI" } }, { "XX" }), "OpenAI 的 ");
}

TEST(TranslationFilter, Table)
{
    struct Case {
        const char* text;
        Words words;
        const char* want;
    } const cases[] = {
        { "Hello XX world", { "XX" }, "Hello world" },
        { "HelloXXworld", { "XX" }, "HelloXXworld" },
        { "XX", { "XX" }, "" },
        { "「XX」", { "XX" }, "" },
        { "我们讨论敏感话题", { "敏感" }, "我们讨论敏感话题" },
        { "结果：敏感，很好", { "敏感" }, "结果，很好" },
        { "Done. XX, next", { "XX" }, "Done. next" },
        { "  untouched  ", { "XX" }, "  untouched  " },
        { "  ", { "XX" }, "  " },
        { "Hi XX", {}, "Hi XX" },
        // Adjacent words form one span; the longer word wins a tie.
        { "say XXYY now", { "XX", "YY" }, "say now" },
        { "say XXY now", { "XX", "XXY" }, "say now" },
        { "“XX” is gone", { "XX" }, "is gone" },
        { "XX, XX.", { "XX" }, "" },
        { "ok XXa XX", { "XX" }, "ok XXa" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate::filterSensitiveTranslation(c.text, c.words), c.want) << c.text;
}

TEST(TranslationFilter, Pieces)
{
    EXPECT_EQ(translate::nextSensitiveSpan("a XXYY b", 0, { "YY", "XX" }), (std::pair<std::ptrdiff_t, std::ptrdiff_t> { 2, 6 }));
    EXPECT_EQ(translate::nextSensitiveSpan("a XX", 3, { "XX" }), (std::pair<std::ptrdiff_t, std::ptrdiff_t> { -1, -1 }));
    EXPECT_EQ(translate::joinAroundRemovedWord("", "，好"), "好");
    EXPECT_EQ(translate::joinAroundRemovedWord("好，", ""), "好");
    EXPECT_EQ(translate::joinAroundRemovedWord("好。", "！"), "好。");
    EXPECT_EQ(translate::joinAroundRemovedWord("a ", " b"), "a b");
    EXPECT_EQ(translate::joinAroundRemovedWord("a", "b"), "ab");
    EXPECT_TRUE(translate::isSoftSeparatorRune(U'\u3000'));
    EXPECT_FALSE(translate::isSoftSeparatorRune(U'。'));
    EXPECT_TRUE(translate::isSensitiveGapRune(U'…'));
    EXPECT_TRUE(translate::containsLetterOrDigit("，9"));
    EXPECT_FALSE(translate::containsLetterOrDigit("，。()"));
}

TEST(HoldBack, Table)
{
    const Words words { "bad", "word", "x" };
    EXPECT_EQ(translate::holdBackSensitiveTail("this is badwor", words), "this is");
    EXPECT_EQ(translate::holdBackSensitiveTail("We discussedwor", words), "We discussedwor");
    EXPECT_EQ(translate::holdBackSensitiveTail("this is bad", words), "this is bad");
    EXPECT_EQ(translate::holdBackSensitiveTail("a x", { "x" }), "a x"); // a one-byte word is never held back
    EXPECT_EQ(translate::holdBackSensitiveTail("结果，敏", { "敏感" }), "结果");
    EXPECT_EQ(translate::holdBackSensitiveTail("", words), "");
    EXPECT_EQ(translate::holdBackSensitiveTail("wo", words), "");
}

TEST(SharedLists, SnapshotsStayValidWhileReplaced)
{
    translate::ProtectionLists lists;
    core::MemoryPreferenceStore store;
    store.SetString("ui.sensitive_words", "XX");
    store.SetString("ui.replacement_rules", "a\tb");
    lists.load(store);
    EXPECT_EQ(lists.protectSourceText("a XX"), "b ");
    EXPECT_EQ(lists.filterTranslation("Hello XX world"), "Hello world");

    auto held = lists.sensitiveWords();
    std::jthread writer([&] {
        for (int i = 0; i < 200; ++i)
            lists.setSensitiveWords({ "w" + std::to_string(i) });
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lists.sensitiveWords()->size(), 1u);
    writer.join();
    EXPECT_EQ(*held, Words { "XX" });
    EXPECT_EQ(*lists.sensitiveWords(), Words { "w199" });
}

} // namespace
