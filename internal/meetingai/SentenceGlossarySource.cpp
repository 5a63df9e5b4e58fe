/*
 * Picks the glossary entries that belong to one sentence and language pair, and turns a domain's
 * term groups into display lines. Both jobs first sort the groups by language key, then pair
 * source and target terms by position when the two lists are equally long. The sentence glossary
 * fills its lists in a fixed order out of one shared budget, and a source term that an earlier
 * list took is not listed again. Finding terms in the sentence is left to MatchSentenceTerms and
 * MatchSentenceWords, and no state is kept between calls.
 */
#include "internal/meetingai/SentenceGlossarySource.h"

#include <algorithm>
#include <map>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/meetingai/TermMatching.h"

namespace meetingai {

namespace {

// Shared by all lists of one glossary: 4 required pairs leave 16 entries for names, and what those
// leave goes to the domain's tagged terms.
constexpr int glossaryBudget = 20;

// Whether `text` equals, ignoring case, any of the given texts.
bool equalsAnyFold(const std::string& text, const std::vector<std::string>& lowered)
{
    // Only `text` is lowered here, so the list must already hold lower-cased texts or nothing will
    // match.
    std::string lower = core::toLowerSimple(text);
    return std::find(lowered.begin(), lowered.end(), lower) != lowered.end();
}

struct GroupedTerms {
    std::vector<std::string> untagged;
    std::vector<std::string> source;
    std::vector<std::string> target;
};

// Groups of one language are joined in domain order, which fixes the positions that pairing relies
// on. Groups of a third language are skipped. When both keys are equal, every group of that
// language goes to `source` and `target` stays empty.
GroupedTerms groupTerms(const meetingdomain::Domain& domain, const std::string& sourceKey, const std::string& targetKey)
{
    GroupedTerms g;
    for (const auto& group : domain.TermGroups) {
        std::vector<std::string>* into = nullptr;
        if (core::trimSpace(group.Lang).empty()) {
            into = &g.untagged;
        } else {
            std::string key = LangKey(group.Lang);
            if (key == sourceKey)
                into = &g.source;
            else if (key == targetKey)
                into = &g.target;
        }
        if (into)
            into->insert(into->end(), group.Terms.begin(), group.Terms.end());
    }
    return g;
}

} // namespace

translate::SentenceGlossary buildSentenceGlossary(const SentenceGlossarySource* source, std::string_view sourceLang,
    std::string_view targetLang, std::string_view sentence)
{
    translate::SentenceGlossary g;
    if (!source || core::trimSpace(sentence).empty())
        return g;
    const GroupedTerms terms = groupTerms(source->domain, LangKey(sourceLang), LangKey(targetLang));

    std::vector<std::string> taken; // lower-cased required sources and names
    for (const auto& pair : MatchSentenceTerms(source->userTerms, source->userSceneID, sourceLang, targetLang, glossaryBudget, sentence)) {
        g.Required.push_back({ pair.Source, pair.Target });
        taken.push_back(core::toLowerSimple(pair.Source));
    }

    int budget = glossaryBudget - static_cast<int>(g.Required.size());
    // The check is needed because the matching functions read a limit of 0 as their default of 20:
    // with 20 required pairs, an unchecked call could add 20 names more.
    if (budget > 0) {
        // Hot words come first, so when a domain term differs from one only in case, the hot
        // word's spelling is kept.
        std::vector<std::string> names = source->hotwords;
        names.insert(names.end(), terms.untagged.begin(), terms.untagged.end());
        // A copy from before the loop, as `taken` grows inside it. Names need checking only
        // against the required sources, since MatchSentenceWords returns no duplicates.
        std::vector<std::string> requiredSources = taken;
        for (auto& name : MatchSentenceWords(names, sentence, budget)) {
            if (equalsAnyFold(name, requiredSources))
                continue;
            taken.push_back(core::toLowerSimple(name));
            g.Names.push_back(std::move(name));
        }
    }

    budget = glossaryBudget - static_cast<int>(g.Required.size() + g.Names.size());
    if (terms.source.empty() || budget <= 0)
        return g;
    if (terms.target.size() == terms.source.size()) {
        std::vector<TermPair> pairs;
        pairs.reserve(terms.source.size());
        // Scene 0 here and in the call below lets every pair through the scene filter, and both
        // sides use the same language names, so only blank terms, repeated sources and the
        // sentence itself narrow the list.
        for (std::size_t i = 0; i < terms.source.size(); ++i)
            pairs.push_back({ 0, std::string(sourceLang), std::string(targetLang), terms.source[i], terms.target[i] });
        for (const auto& pair : MatchSentenceTerms(pairs, 0, sourceLang, targetLang, budget, sentence)) {
            if (!equalsAnyFold(pair.Source, taken))
                g.Reference.push_back({ pair.Source, pair.Target });
        }
        return g;
    }
    for (auto& term : MatchSentenceWords(terms.source, sentence, budget)) {
        if (!equalsAnyFold(term, taken))
            g.SourceTerms.push_back(std::move(term));
    }
    // Target terms are taken from the front of the list without being looked up in the sentence,
    // and only if a source term matched. With 3 required pairs, 2 names and 5 source terms, 10
    // places are left, so a list of 12 gives its first 10.
    const int left = glossaryBudget - static_cast<int>(g.Required.size() + g.Names.size() + g.SourceTerms.size());
    if (!g.SourceTerms.empty() && left > 0) {
        std::size_t n = std::min(terms.target.size(), static_cast<std::size_t>(left));
        g.TargetTerms.assign(terms.target.begin(), terms.target.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return g;
}

std::vector<std::string> meetingSceneTermLines(std::string_view sourceLang, const std::vector<std::string>& targetLangs,
    const meetingdomain::Domain& domain)
{
    const std::string sourceKey = LangKey(sourceLang);
    std::vector<std::string> untagged;
    std::vector<std::string> sourceTerms;
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& group : domain.TermGroups) {
        std::vector<std::string>* into;
        if (core::trimSpace(group.Lang).empty()) {
            into = &untagged;
        } else {
            std::string key = LangKey(group.Lang);
            // Terms of the source language never enter `byKey`, so a target with the same key as
            // the source finds no terms there.
            into = key == sourceKey ? &sourceTerms : &byKey[key];
        }
        into->insert(into->end(), group.Terms.begin(), group.Terms.end());
    }

    std::vector<std::string> lines;
    for (const auto& target : targetLangs) {
        auto it = byKey.find(LangKey(target));
        // A named empty list lets the reference below bind to either list without copying the
        // map's.
        const std::vector<std::string> none;
        const std::vector<std::string>& targetTerms = it == byKey.end() ? none : it->second;
        if (sourceTerms.empty() && targetTerms.empty())
            continue;
        // Both lists hold at least one term here. Sizes 3 and 3 give three pair lines; 3 and 2
        // give one notice with both counts.
        if (sourceTerms.size() == targetTerms.size()) {
            for (std::size_t i = 0; i < sourceTerms.size(); ++i) {
                lines.push_back(sourceTerms[i] + " → " + targetTerms[i] + "（" + std::string(sourceLang) + "→" + target
                    + "）\u00B7 会议场景");
            }
        } else {
            lines.push_back(core::sprintf("会议场景里%s %d 个、%s %d 个，数量对不上，翻译时只作参考", sourceLang,
                sourceTerms.size(), target, targetTerms.size()));
        }
    }
    if (targetLangs.empty()) {
        for (const auto& term : sourceTerms)
            lines.push_back(term + "（" + std::string(sourceLang) + "）\u00B7 会议场景");
    }
    for (const auto& term : untagged)
        lines.push_back(term + " \u00B7 会议场景专有名词");
    return lines;
}

} // namespace meetingai
