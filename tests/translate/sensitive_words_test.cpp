/*
 * Checks the user's word and replacement lists from storage to use. Lists are kept as text, one
 * entry per line, in a preference store, and come back trimmed, sorted and without duplicates.
 * Before translation the rules run first and the words are then cut from the source; afterwards a
 * stricter filter removes words from the translation only where they stand alone. Further tests
 * cover withholding an unfinished tail, sharing the lists between threads, and merging a stored
 * list that changed on two sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>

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

    // Saving applies the same tidying as loading, but on a copy: the store receives three lines
    // without a final line break, and the caller's vector stays as it was.
    Words inMemory { "c", "b", " a", "", "b" };
    translate::saveSensitiveWords(store, "ui.sensitive_words", inMemory);
    EXPECT_EQ(store.StringWithFallback("ui.sensitive_words", "?"), "a\nb\nc");
    EXPECT_EQ(inMemory, (Words { "c", "b", " a", "", "b" })) << "the caller's list is not changed";
}

TEST(ProtectionStorage, LoadsAndSavesRules)
{
    core::MemoryPreferenceStore store;
    // The first tab splits a line, so "a\tb\tc" maps a to "b\tc". A line without a tab, such as x,
    // is a rule that deletes; one with nothing before the tab is dropped. The two z lines are
    // equal once trimmed and become one.
    store.SetString("r", "x\n \tdropped\na\tb\tc\nz\t y \nz\t y\nm\tn\r\n");
    EXPECT_EQ(translate::loadReplacementRules(store, "r"), (Rules { { "a", "b\tc" }, { "m", "n" }, { "x", "" }, { "z", "y" } }));

    // Two rules for b with different replacements both survive; only the exact repeat is dropped.
    // An empty replacement keeps its tab in the stored text.
    translate::saveReplacementRules(store, "r", { { " b ", "2" }, { "a", "" }, { "", "lost" }, { "b", "1" }, { "b", "1" } });
    EXPECT_EQ(store.StringWithFallback("r", ""), "a\t\nb\t1\nb\t2");
    EXPECT_EQ(translate::loadReplacementRules(store, "r"), (Rules { { "a", "" }, { "b", "1" }, { "b", "2" } }));
}

TEST(ProtectionStorage, EntriesWithTabsAndLineBreaksReadBackTheSame)
{
    const struct {
        Rules rules;
        Words words;
    } cases[] = {
        { { { "沐澜\t声", "Mulan Voice" }, { "甲方", "Party A\nParty B" } }, { "内部\n价格" } },
        // Backslashes beside escaped entries, and entries that look escaped.
        { { { "C:\\new", "x\\ty" }, { "a\tb", "\\" }, { "\\n", "c\r\nd" } }, { "tab\there", "back\\slash", "\\t" } },
        { { { "x", "1\n\n2" } }, { "a\n\nb", "\\", "z" } },
        // Nothing to escape.
        { { { "C:\\new", "\\t" }, { "甲方", "" } }, { "\\n", "内部" } },
    };
    for (const auto& c : cases) {
        core::MemoryPreferenceStore store;
        translate::saveReplacementRules(store, "r", c.rules);
        translate::saveSensitiveWords(store, "w", c.words);
        Rules rules = c.rules;
        // Loading returns rules ordered by From and then To, so the expected list needs the same
        // order before comparing.
        std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return std::tie(a.From, a.To) < std::tie(b.From, b.To); });
        Words words = c.words;
        std::sort(words.begin(), words.end());
        EXPECT_EQ(translate::loadReplacementRules(store, "r"), rules) << store.StringWithFallback("r", "");
        EXPECT_EQ(translate::loadSensitiveWords(store, "w"), words) << store.StringWithFallback("w", "");
    }

    // Lists without a tab or line break in an entry are stored as before,
    // and what was stored before reads as it did, backslashes and all.
    core::MemoryPreferenceStore store;
    translate::saveReplacementRules(store, "r", { { "C:\\new", "\\t" }, { "甲方", "" } });
    translate::saveSensitiveWords(store, "w", { "\\n", "内部" });
    EXPECT_EQ(store.StringWithFallback("r", ""), "C:\\new\t\\t\n甲方\t");
    EXPECT_EQ(store.StringWithFallback("w", ""), "\\n\n内部");
    // In the plain form a line break always ends an entry, so "Party B" turns into a rule of its
    // own that deletes that text.
    store.SetString("r", "沐澜\t声\tMulan Voice\n甲方\tParty A\nParty B");
    EXPECT_EQ(translate::loadReplacementRules(store, "r"),
        (Rules { { "Party B", "" }, { "沐澜", "声\tMulan Voice" }, { "甲方", "Party A" } }));
}

TEST(SourceProtection, ARuleNeverPutsATabOrALineBreakIntoTheText)
{
    EXPECT_EQ(translate::applyReplacementRules("甲方签字", { { "甲方", "Party A\nParty B" } }), "Party A Party B签字");
    // A whole run of tabs and line breaks, U+2028 included, becomes a single space, and so does
    // the lone U+0085.
    EXPECT_EQ(translate::applyReplacementRules("x", { { "x", "a\t\r\n\u2028b\u0085c" } }), "a b c");
    // A rule that matches only a tab never meets recognised text; one that
    // does, does its job.
    EXPECT_EQ(translate::applyReplacementRules("沐澜 声", { { "沐澜\t声", "Mulan Voice" } }), "沐澜 声");
    EXPECT_EQ(translate::applyReplacementRules("沐澜\t声", { { "沐澜\t声", "Mulan Voice" } }), "Mulan Voice");
}

TEST(SourceProtection, RulesAndWords)
{
    // Text of nothing but white space is returned unchanged, even when a rule or word is itself a
    // space.
    EXPECT_EQ(translate::applyReplacementRules("   ", { { " ", "x" } }), "   ");
    EXPECT_EQ(translate::filterSensitiveText("   ", { " " }), "   ");
    // Rules apply in list order, each on the result of the one before.
    EXPECT_EQ(translate::applyReplacementRules("a", { { "a", "b" }, { "b", "c" } }), "c");
    // Matching runs from left to right without overlap: the first two letters become b and the
    // third is left over. The result is not searched again for the same rule.
    EXPECT_EQ(translate::applyReplacementRules("aaa", { { "aa", "b" } }), "ba");
    EXPECT_EQ(translate::applyReplacementRules("删掉这个", { { "这个", "" } }), "删掉");
    // No boundary test for the source text.
    EXPECT_EQ(translate::filterSensitiveText("EMAIL AI", { "AI" }), "EML ");
    // The rules run before the words are cut; the trailing space is again left in place.
    EXPECT_EQ(translate::applyProtectedText("open ai 的 XX", { { "open ai", "OpenAI" } }, { "XX" }), "OpenAI 的 ");
}

TEST(TranslationFilter, Table)
{
    // When a word goes, the punctuation around it is reconciled. "结果：敏感，很好" loses the colon and
    // keeps the comma, while "Done. XX, next" keeps the full stop and loses the comma. Brackets
    // left empty vanish too. A text without a removable word comes back untouched, outer spaces
    // included.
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
    // The span covers bytes 2 to 6. XX touches a letter on its right, but that letter starts
    // another listed word, so the two are joined and the boundary test applies to the whole.
    EXPECT_EQ(translate::nextSensitiveSpan("a XXYY b", 0, { "YY", "XX" }), (std::pair<std::ptrdiff_t, std::ptrdiff_t> { 2, 6 }));
    // The search starts at byte 3, inside XX, and finds no later match; the pair of -1 means none.
    EXPECT_EQ(translate::nextSensitiveSpan("a XX", 3, { "XX" }), (std::pair<std::ptrdiff_t, std::ptrdiff_t> { -1, -1 }));
    EXPECT_EQ(translate::joinAroundRemovedWord("", "，好"), "好");
    EXPECT_EQ(translate::joinAroundRemovedWord("好，", ""), "好");
    // Where both sides bring a sentence mark, the left one is kept.
    EXPECT_EQ(translate::joinAroundRemovedWord("好。", "！"), "好。");
    EXPECT_EQ(translate::joinAroundRemovedWord("a ", " b"), "a b");
    // No space is invented: a gap remains only if one of the sides had it.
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
    // The tail "wor" could still grow into "word". The "bad" directly before it goes back too,
    // since whether it stands alone depends on what follows, and so does the space.
    EXPECT_EQ(translate::holdBackSensitiveTail("this is badwor", words), "this is");
    // Here "wor" follows the letters of an ordinary word, so even a completed "word" would not
    // stand alone and nothing is withheld.
    EXPECT_EQ(translate::holdBackSensitiveTail("We discussedwor", words), "We discussedwor");
    EXPECT_EQ(translate::holdBackSensitiveTail("this is bad", words), "this is bad");
    EXPECT_EQ(translate::holdBackSensitiveTail("a x", { "x" }), "a x"); // a one-byte word is never held back
    // The separator before the withheld piece is held back with it, as it may have to go if the
    // word is completed.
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
    // The rule turns a into b, then XX is cut without a boundary test, leaving the space.
    EXPECT_EQ(lists.protectSourceText("a XX"), "b ");
    EXPECT_EQ(lists.filterTranslation("Hello XX world"), "Hello world");

    // Taken before the writer starts and held throughout, so the last checks can show that
    // replacing the list leaves an earlier snapshot alone.
    auto held = lists.sensitiveWords();
    // Declared after lists, which it uses by reference: on an early exit the jthread is joined
    // before lists is destroyed.
    std::jthread writer([&] {
        for (int i = 0; i < 200; ++i)
            lists.setSensitiveWords({ "w" + std::to_string(i) });
    });
    // Every list involved, the loaded one and those the writer sets, has exactly one word, so the
    // size must be 1 whichever version the reader meets.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lists.sensitiveWords()->size(), 1u);
    // Without the join the final check could run before the writer has set w199.
    writer.join();
    EXPECT_EQ(*held, Words { "XX" });
    EXPECT_EQ(*lists.sensitiveWords(), Words { "w199" });
}

// A stored list this run changed while the file changed too: the file's
// entries now, with the run's added and without the run's removed, against
// a plain reference over a table of both sides' changes.
TEST(StoredListMerge, TheFilesEntriesWithTheRunsOwnChanges)
{
    // A changed replacement counts as one removal and one addition, so a\tb gives way to a\tc. In
    // the last row the leading line break marks the escaped form, in which a backslash and t
    // inside an entry stand for a tab; the file's plain k entry is carried over into it.
    const struct {
        const char* name;
        std::string base, theirs, ours, want;
    } rules[] = {
        { "both added", "", "甲方\t乙方", "丙\t丁", "丙\t丁\n甲方\t乙方" },
        { "run removed one the file keeps", "a\tb\nc\td", "a\tb\nc\td\ne\tf", "c\td", "c\td\ne\tf" },
        { "file removed one the run keeps", "a\tb\nc\td", "c\td", "a\tb\nc\td\nx\ty", "c\td\nx\ty" },
        { "run changed a replacement", "a\tb", "a\tb\nz\tz", "a\tc", "a\tc\nz\tz" },
        { "an entry with a tab stays escaped", "", "k\tv", "\nt\\tab\tx", "\nk\tv\nt\\tab\tx" },
    };
    for (const auto& c : rules) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate::mergeStoredRules(c.base, c.theirs, c.ours), c.want);
    }
    // Against the base the run removed a and added d, while the file added c, so b, c and d
    // remain.
    EXPECT_EQ(translate::mergeStoredWords("a\nb", "a\nb\nc", "b\nd"), "b\nc\nd");
    EXPECT_EQ(translate::mergeStoredWords("", "", "x"), "x");
}

} // namespace
