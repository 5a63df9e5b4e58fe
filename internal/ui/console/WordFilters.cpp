/*
 * Carries out the edits and searches of the two list windows and builds the status text for each
 * result. An edit copies the current list, changes the copy and passes it to install, which
 * replaces the shared list and then stores it; an edit that finds nothing to do returns before
 * install, so neither place is written. Deleting by entry text and deleting a single row share
 * removeWords or removeRules. The search and count functions work only on their arguments.
 */
#include "internal/ui/console/WordFilters.h"

#include <algorithm>
#include <set>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

using Words = translate::ProtectionLists::Words;
using Rules = translate::ProtectionLists::Rules;

// The result is a copy, so callers can edit it freely; without a shared cell the list counts as
// empty.
Words currentWords(const SensitiveWordsConfigParams& p) { return p.Words ? *p.Words->sensitiveWords() : Words {}; }
Rules currentRules(const ReplacementRulesConfigParams& p) { return p.Rules ? *p.Rules->replacementRules() : Rules {}; }

// The live list is replaced before the store is written, and both get the same complete list.
// Either pointer may be null, and that half is then skipped.
void install(const SensitiveWordsConfigParams& p, Words words)
{
    if (p.Words)
        p.Words->setSensitiveWords(words);
    if (p.Preferences)
        translate::saveSensitiveWords(*p.Preferences, p.PrefKey, words);
}

void install(const ReplacementRulesConfigParams& p, Rules rules)
{
    if (p.Rules)
        p.Rules->setReplacementRules(rules);
    if (p.Preferences)
        translate::saveReplacementRules(*p.Preferences, p.PrefKey, rules);
}

// Counts by size difference, so repeats of a word all go and all count: removing "a" from a, b, a
// leaves one word and reports 2.
WordFilterOutcome removeWords(const SensitiveWordsConfigParams& p, const std::set<std::string, std::less<>>& doomed)
{
    Words words = currentWords(p);
    const auto before = words.size();
    std::erase_if(words, [&](const std::string& w) { return doomed.contains(w); });
    const auto removed = before - words.size();
    if (removed == 0)
        return { false, "状态：未找到指定的敏感词" };
    install(p, std::move(words));
    return { true, core::sprintf("状态：已删除 %d 个敏感词", removed) };
}

// The predicate picks the rules to drop; a caller's lambda may capture by reference because it
// runs before this returns.
template<class Pred>
WordFilterOutcome removeRules(const ReplacementRulesConfigParams& p, Pred doomed)
{
    Rules rules = currentRules(p);
    const auto before = rules.size();
    std::erase_if(rules, doomed);
    const auto removed = before - rules.size();
    if (removed == 0)
        return { false, "状态：未找到指定的替换词" };
    install(p, std::move(rules));
    return { true, core::sprintf("状态：已删除 %d 条替换规则", removed) };
}

// The needle must already be lower-cased, which lets a search convert it once instead of once per
// entry.
bool containsLowered(std::string_view text, const std::string& loweredNeedle)
{
    return core::toLower(text).find(loweredNeedle) != std::string::npos;
}

} // namespace

std::vector<std::string> trimmedEntryLines(std::string_view text)
{
    std::vector<std::string> out;
    for (const auto& line : core::split(text, "\n")) {
        auto t = core::trimSpace(line);
        if (!t.empty())
            out.emplace_back(t);
    }
    return out;
}

// New words go to the end in entry order. With a, b in the list and the lines b, c, c, only the
// first c is appended, and the status gives the new total, 3, not the number added.
WordFilterOutcome addSensitiveWords(const SensitiveWordsConfigParams& p, std::string_view entryText)
{
    Words words = currentWords(p);
    std::set<std::string, std::less<>> known(words.begin(), words.end());
    const auto before = words.size();
    for (auto& line : trimmedEntryLines(entryText)) {
        // The set takes a copy of the line, so moving the line into the list afterwards is fine.
        if (known.insert(line).second)
            words.push_back(std::move(line));
    }
    if (words.size() == before)
        return { false, "状态：没有新增敏感词" };
    const auto total = words.size();
    install(p, std::move(words));
    return { true, core::sprintf("状态：已保存 %d 个敏感词", total) };
}

WordFilterOutcome deleteSensitiveWords(const SensitiveWordsConfigParams& p, std::string_view entryText)
{
    auto lines = trimmedEntryLines(entryText);
    if (lines.empty())
        return { false, "状态：请先输入要删除的敏感词" };
    return removeWords(p, { lines.begin(), lines.end() });
}

WordFilterOutcome clearSensitiveWords(const SensitiveWordsConfigParams& p)
{
    if (currentWords(p).empty())
        return { false, "状态：当前没有敏感词可清空" };
    install(p, {});
    return { true, "状态：已清空全部敏感词" };
}

WordFilterOutcome deleteSensitiveWord(const SensitiveWordsConfigParams& p, const std::string& word)
{
    return removeWords(p, { word });
}

// Only the source side must be non-empty; an empty replacement is accepted. A duplicate means both
// sides are equal, so one source word may have several rules.
WordFilterOutcome addReplacementRule(const ReplacementRulesConfigParams& p, std::string_view from, std::string_view to)
{
    translate::ReplacementRule rule { std::string(core::trimSpace(from)), std::string(core::trimSpace(to)) };
    if (rule.From.empty())
        return { false, "状态：替换词不能为空" };
    Rules rules = currentRules(p);
    if (std::ranges::find(rules, rule) != rules.end())
        return { false, "状态：替换规则已存在" };
    rules.push_back(std::move(rule));
    const auto total = rules.size();
    install(p, std::move(rules));
    return { true, core::sprintf("状态：已保存 %d 条替换规则", total) };
}

// An empty second field widens the deletion to every rule with that source word. With a→x, a→y and
// b→x, entering just a removes two rules, while a with y removes one.
WordFilterOutcome deleteReplacementRules(const ReplacementRulesConfigParams& p, std::string_view from, std::string_view to)
{
    const std::string f(core::trimSpace(from)), t(core::trimSpace(to));
    if (f.empty())
        return { false, "状态：请先输入要删除的原词" };
    return removeRules(p, [&](const translate::ReplacementRule& r) { return r.From == f && (t.empty() || r.To == t); });
}

WordFilterOutcome clearReplacementRules(const ReplacementRulesConfigParams& p)
{
    if (currentRules(p).empty())
        return { false, "状态：当前没有替换词可清空" };
    install(p, {});
    return { true, "状态：已清空全部替换词" };
}

WordFilterOutcome deleteReplacementRule(const ReplacementRulesConfigParams& p, const translate::ReplacementRule& rule)
{
    return removeRules(p, [&](const translate::ReplacementRule& r) { return r == rule; });
}

// Returns the stored spelling; lower-casing is used only to compare.
std::vector<std::string> matchingSensitiveWords(const std::vector<std::string>& words, std::string_view search)
{
    const std::string needle = core::toLower(core::trimSpace(search));
    if (needle.empty())
        return words;
    std::vector<std::string> out;
    for (const auto& w : words) {
        if (containsLowered(w, needle))
            out.push_back(w);
    }
    return out;
}

std::vector<translate::ReplacementRule> matchingReplacementRules(const std::vector<translate::ReplacementRule>& rules,
    std::string_view search)
{
    const std::string needle = core::toLower(core::trimSpace(search));
    if (needle.empty())
        return rules;
    std::vector<translate::ReplacementRule> out;
    for (const auto& r : rules) {
        // One matching side is enough, and a rule matching on both is still listed once.
        if (containsLowered(r.From, needle) || containsLowered(r.To, needle))
            out.push_back(r);
    }
    return out;
}

std::string sensitiveWordsCountText(std::size_t total, std::size_t matches)
{
    return core::sprintf("已录入 %d 个敏感词，当前匹配 %d 个", total, matches);
}

std::string replacementRulesCountText(std::size_t total, std::size_t matches)
{
    return core::sprintf("已录入 %d 条替换规则，当前匹配 %d 条", total, matches);
}

} // namespace ui
