/*
 * Checks the editing actions and the search behind the sensitive word and replacement rule lists.
 * Two tables run each action on a fresh Lists and compare the status text, the list in memory, the
 * `changed` flag and whether the preferences were written. The actions take a parameter struct
 * that points at the lists and the preferences, so their effects are read back from the same Lists
 * object. The search and count functions work on plain values and are tested without it.
 */
#include <gtest/gtest.h>

#include "internal/ui/console/WordFilters.h"
#include "tests/ui/TestPrefs.h"

using Strings = std::vector<std::string>;
using Rule = translate::ReplacementRule;
using Rules = std::vector<Rule>;

namespace {

// Both parameter sets point at `lists` and `prefs` in this object, so it has to outlive what
// words() and rules() return.
struct Lists {
    translate::ProtectionLists lists;
    MapPrefs prefs;
    ui::SensitiveWordsConfigParams words()
    {
        ui::SensitiveWordsConfigParams p;
        p.Words = &lists;
        p.Preferences = &prefs;
        return p;
    }
    ui::ReplacementRulesConfigParams rules()
    {
        ui::ReplacementRulesConfigParams p;
        p.Rules = &lists;
        p.Preferences = &prefs;
        return p;
    }
    Strings wordList() const { return *lists.sensitiveWords(); }
    Rules ruleList() const { return *lists.replacementRules(); }
};

} // namespace

TEST(WordFilters, SensitiveWordActionTable)
{
    enum Action { Add, Delete, Clear, Row };
    struct Case {
        const char* name;
        Strings start;
        Action action;
        const char* input;
        Strings after;
        const char* status;
    };
    // In the first row " b " is trimmed, the blank line skipped, the second b dropped as a repeat
    // and c found in the list, so b and a are appended. An add reports the new length of the list,
    // here 3. A delete reports what it removed, so "c\na\nzz" gives 2 and the unknown zz is passed
    // over.
    const Case cases[] = {
        { "add appends new lines in entry order", { "c" }, Add, " b \n\na\nb\nc", { "c", "b", "a" }, "状态：已保存 3 个敏感词" },
        { "add with nothing new", { "a" }, Add, "a\n \n", { "a" }, "状态：没有新增敏感词" },
        { "delete without input", { "a" }, Delete, " \n", { "a" }, "状态：请先输入要删除的敏感词" },
        { "delete a set", { "a", "b", "c" }, Delete, "c\na\nzz", { "b" }, "状态：已删除 2 个敏感词" },
        { "delete is exact", { "Ab" }, Delete, "ab", { "Ab" }, "状态：未找到指定的敏感词" },
        { "clear", { "a", "b" }, Clear, "", {}, "状态：已清空全部敏感词" },
        { "clear empty", {}, Clear, "", {}, "状态：当前没有敏感词可清空" },
        { "row delete", { "a", "b" }, Row, "b", { "a" }, "状态：已删除 1 个敏感词" },
        { "row delete gone", { "a" }, Row, "b", { "a" }, "状态：未找到指定的敏感词" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l;
        // Fills the list directly and not through an action, so the preferences hold no key yet.
        // The check on `contains` below relies on that to tell a saved action from a refused one.
        l.lists.setSensitiveWords(c.start);
        auto p = l.words();
        ui::WordFilterOutcome out;
        switch (c.action) {
        case Add: out = ui::addSensitiveWords(p, c.input); break;
        case Delete: out = ui::deleteSensitiveWords(p, c.input); break;
        case Clear: out = ui::clearSensitiveWords(p); break;
        case Row: out = ui::deleteSensitiveWord(p, c.input); break;
        }
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(l.wordList(), c.after);
        // Derived from the two lists, so a row needs no column for it. Clearing a filled list
        // counts as a change and must be stored; clearing an empty one must not.
        EXPECT_EQ(out.changed, c.after != c.start);
        EXPECT_EQ(l.prefs.values.contains("ui.sensitive_words"), out.changed) << "a refused action stores nothing";
    }

    // The stored text is sorted while the list in memory keeps the added order.
    Lists l;
    l.lists.setSensitiveWords({ "c" });
    ui::addSensitiveWords(l.words(), "b\na");
    EXPECT_EQ(l.wordList(), (Strings { "c", "b", "a" }));
    EXPECT_EQ(l.prefs.values["ui.sensitive_words"], "a\nb\nc");
}

TEST(WordFilters, ReplacementRuleActionTable)
{
    enum Action { Add, Delete, Clear, Row };
    struct Case {
        const char* name;
        Rules start;
        Action action;
        const char* from;
        const char* to;
        Rules after;
        const char* status;
    };
    // Two rules share the From "a": what makes a rule unique is the pair. An empty second text, as
    // in the rule for "x", is a valid rule.
    const Rules ab { { "a", "b" }, { "a", "c" }, { "x", "" } };
    // For Delete an empty `to` covers the whole From: "a" with "" removes two rules, "a" with "c"
    // removes one, and "a" with "z" matches no pair and removes none. Add trims both texts and
    // accepts an empty `to`, but refuses a `from` made of blanks.
    const Case cases[] = {
        { "add", { { "a", "b" } }, Add, " a ", " c ", { { "a", "b" }, { "a", "c" } }, "状态：已保存 2 条替换规则" },
        { "add deleting rule", {}, Add, "um", "", { { "um", "" } }, "状态：已保存 1 条替换规则" },
        { "add empty from", {}, Add, "  ", "x", {}, "状态：替换词不能为空" },
        { "add existing", { { "a", "b" } }, Add, "a", "b", { { "a", "b" } }, "状态：替换规则已存在" },
        { "delete every rule of a From", ab, Delete, "a", "", { { "x", "" } }, "状态：已删除 2 条替换规则" },
        { "delete one pair", ab, Delete, "a", "c", { { "a", "b" }, { "x", "" } }, "状态：已删除 1 条替换规则" },
        { "delete empty from", ab, Delete, "", "b", ab, "状态：请先输入要删除的原词" },
        { "delete missing", ab, Delete, "a", "z", ab, "状态：未找到指定的替换词" },
        { "clear", ab, Clear, "", "", {}, "状态：已清空全部替换词" },
        { "clear empty", {}, Clear, "", "", {}, "状态：当前没有替换词可清空" },
        { "row delete", ab, Row, "x", "", { { "a", "b" }, { "a", "c" } }, "状态：已删除 1 条替换规则" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l;
        l.lists.setReplacementRules(c.start);
        auto p = l.rules();
        ui::WordFilterOutcome out;
        switch (c.action) {
        case Add: out = ui::addReplacementRule(p, c.from, c.to); break;
        case Delete: out = ui::deleteReplacementRules(p, c.from, c.to); break;
        case Clear: out = ui::clearReplacementRules(p); break;
        // Takes the pair as one Rule, the way a row of the list holds it.
        case Row: out = ui::deleteReplacementRule(p, { c.from, c.to }); break;
        }
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(l.ruleList(), c.after);
        EXPECT_EQ(out.changed, c.after != c.start);
        EXPECT_EQ(l.prefs.values.contains("ui.replacement_rules"), out.changed);
    }
}

TEST(WordFilters, SearchIgnoresCaseAndKeepsListOrder)
{
    const Strings words { "Zeta", "alpha", "ALPHABET", "Ä-Umlaut" };
    // A search made of blanks is no filter and gives the full list back.
    EXPECT_EQ(ui::matchingSensitiveWords(words, "  "), words);
    EXPECT_EQ(ui::matchingSensitiveWords(words, " Alph "), (Strings { "alpha", "ALPHABET" }));
    // Case is ignored outside ASCII too: ä has to find Ä, which a byte by byte lowering would
    // miss.
    EXPECT_EQ(ui::matchingSensitiveWords(words, "ä"), (Strings { "Ä-Umlaut" }));
    const Rules rules { { "Foo", "bar" }, { "x", "FOOD" }, { "y", "z" } };
    // Either side of a rule can match: "Foo" is found in a From and "FOOD" in a To, while y and z
    // match on neither side.
    EXPECT_EQ(ui::matchingReplacementRules(rules, "foo"), (Rules { { "Foo", "bar" }, { "x", "FOOD" } }));
    // The first number is the size of the list, the second the number of matches.
    EXPECT_EQ(ui::sensitiveWordsCountText(4, 2), "已录入 4 个敏感词，当前匹配 2 个");
    EXPECT_EQ(ui::replacementRulesCountText(3, 0), "已录入 3 条替换规则，当前匹配 0 条");
}
