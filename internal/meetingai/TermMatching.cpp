/*
 * Finds which terms of a list occur in a sentence, ignoring case, and picks the recognition terms
 * of a language and scene. MatchSentenceTerms and MatchSentenceWords trim and deduplicate their
 * lists, then pass views of them to matchOrder, which answers with indexes in sentence order.
 * There longer terms claim their text first, and findUnclaimed places each term on bytes that no
 * earlier term holds. RecognitionTerms works without a sentence: it filters by language and puts
 * scene terms before general ones.
 */
#include "internal/meetingai/TermMatching.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/meetingai/Tokens.h"
#include "internal/translate/Languages.h"

namespace meetingai {

namespace {

constexpr int defaultLimit = 20;

// The result is at least 1, so the conversion to an unsigned size cannot wrap.
std::size_t effectiveLimit(int limit) { return static_cast<std::size_t>(limit <= 0 ? defaultLimit : limit); }

std::string lowerKey(std::string_view s) { return core::toLowerSimple(s); }

} // namespace

std::string LangKey(std::string_view language)
{
    // The same key as every per-language map of the pipeline.
    return translate::normalizedLangKey(language);
}

// Returns a byte offset into `s`, or npos. The comparison is exact, so the caller lower-cases both
// texts, and `claimed` needs one flag for each byte of `s`.
std::size_t findUnclaimed(std::string_view s, std::string_view t, const std::vector<bool>& claimed)
{
    if (t.empty())
        return std::string_view::npos;
    std::size_t w;
    // Word boundaries matter only at an edge of the term that is a Latin word rune. A term in a
    // script without spaces may therefore match inside running text.
    const bool startsLatin = isLatinWordRune(core::utf8::decode(t, w));
    const bool endsLatin = isLatinWordRune(core::utf8::decodeLast(t, w));
    // The sizes are compared first because the unsigned subtraction would wrap for a term longer
    // than the text.
    for (std::size_t p = 0; t.size() <= s.size() && p <= s.size() - t.size();) {
        std::size_t q = s.find(t, p);
        if (q == std::string_view::npos)
            return std::string_view::npos;
        bool bounded = true;
        // In "start art", the term "art" is found at 2, refused because a "t" stands before it,
        // and then accepted at 6.
        if (startsLatin && q > 0 && isLatinWordRune(core::utf8::decodeLast(s.substr(0, q), w)))
            bounded = false;
        if (endsLatin && q + t.size() < s.size() && isLatinWordRune(core::utf8::decode(s.substr(q + t.size()), w)))
            bounded = false;
        if (bounded && std::none_of(claimed.begin() + static_cast<std::ptrdiff_t>(q),
                claimed.begin() + static_cast<std::ptrdiff_t>(q + t.size()), [](bool c) { return c; }))
            return q;
        // Moves on by one rune rather than by the whole match, so an overlapping occurrence is
        // still tried. The minimum of 1 guarantees that the loop advances.
        core::utf8::decode(s.substr(q), w);
        p = q + std::max<std::size_t>(w, 1);
    }
    return std::string_view::npos;
}

std::vector<std::size_t> matchOrder(const std::vector<std::string_view>& items, std::string_view sentence, std::size_t limit)
{
    const std::string s = lowerKey(sentence);
    struct Candidate {
        std::size_t index;
        std::size_t runes;
        std::string lower;
    };
    // A plain substring test drops most absent terms before the sort; boundaries and claims are
    // checked later.
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string lower = lowerKey(items[i]);
        if (!lower.empty() && s.find(lower) != std::string::npos)
            candidates.push_back({ i, core::utf8::runeCount(items[i]), std::move(lower) });
    }
    // Longest first, so that a short term cannot take text out of a longer one. For "deep learning
    // and learning", "deep learning" claims bytes 0 to 12, and "learning" then gets the occurrence
    // at 18.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& x, const Candidate& y) {
        if (x.runes != y.runes)
            return x.runes > y.runes;
        return items[x.index] < items[y.index];
    });

    std::vector<bool> claimed(s.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> hits; // (position, index)
    // Each item claims one occurrence at most; further occurrences stay free for shorter items.
    for (const auto& c : candidates) {
        std::size_t q = findUnclaimed(s, c.lower, claimed);
        if (q == std::string::npos)
            continue;
        std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(q), claimed.begin() + static_cast<std::ptrdiff_t>(q + c.lower.size()), true);
        hits.emplace_back(q, c.index);
    }
    // Claimed ranges do not overlap, so positions are distinct and decide the order alone. The cut
    // comes after the sort and therefore keeps the earliest hits in the sentence, not the longest.
    std::sort(hits.begin(), hits.end());
    if (hits.size() > limit)
        hits.resize(limit);
    std::vector<std::size_t> out;
    out.reserve(hits.size());
    for (const auto& h : hits)
        out.push_back(h.second);
    return out;
}

std::vector<TermPair> MatchSentenceTerms(const std::vector<TermPair>& pairs, std::int64_t sceneID, std::string_view sourceLang,
    std::string_view targetLang, int limit, std::string_view sentence)
{
    if (core::trimSpace(sentence).empty() || pairs.empty())
        return {};
    const std::string sourceKey = LangKey(sourceLang);
    const std::string targetKey = LangKey(targetLang);
    // Remembers the key of each language name, as many pairs can share the same few names.
    std::unordered_map<std::string, std::string> keys;
    auto keyOf = [&](const std::string& lang) -> const std::string& {
        auto it = keys.find(lang);
        if (it == keys.end())
            it = keys.emplace(lang, LangKey(lang)).first;
        return it->second;
    };

    std::vector<TermPair> kept;
    std::unordered_map<std::string, std::size_t> bySource;
    for (const auto& pair : pairs) {
        std::string_view source = core::trimSpace(pair.Source);
        std::string_view target = core::trimSpace(pair.Target);
        // Scene 0 marks a general pair, which fits every scene. When `sceneID` is 0, only general
        // pairs remain.
        if (source.empty() || target.empty() || (pair.SceneID != 0 && pair.SceneID != sceneID))
            continue;
        if (keyOf(pair.SourceLang) != sourceKey || keyOf(pair.TargetLang) != targetKey)
            continue;
        TermPair t = pair;
        t.Source = source;
        t.Target = target;
        // One pair is kept for each source, ignoring case, in the place of the first. A later pair
        // replaces it unless that would put a general pair over a scene's own: general A, scene B,
        // general C leaves B.
        auto [it, inserted] = bySource.try_emplace(lowerKey(source), kept.size());
        if (inserted) {
            kept.push_back(std::move(t));
        } else if (!(kept[it->second].SceneID != 0 && t.SceneID == 0)) {
            kept[it->second] = std::move(t);
        }
    }

    // These views point into `kept`, which must not change from here on, and share its indexes.
    std::vector<std::string_view> sources;
    sources.reserve(kept.size());
    for (const auto& t : kept)
        sources.push_back(t.Source);
    std::vector<TermPair> out;
    for (std::size_t i : matchOrder(sources, sentence, effectiveLimit(limit)))
        out.push_back(kept[i]);
    return out;
}

std::vector<std::string> MatchSentenceWords(const std::vector<std::string>& words, std::string_view sentence, int limit)
{
    if (core::trimSpace(sentence).empty())
        return {};
    // Views into `words`; the first spelling of a word wins, and the result carries that spelling
    // rather than the sentence's.
    std::vector<std::string_view> unique;
    std::unordered_set<std::string> seen;
    for (const auto& w : words) {
        std::string_view t = core::trimSpace(w);
        if (!t.empty() && seen.insert(lowerKey(t)).second)
            unique.push_back(t);
    }
    std::vector<std::string> out;
    for (std::size_t i : matchOrder(unique, sentence, effectiveLimit(limit)))
        out.emplace_back(unique[i]);
    return out;
}

// Here a limit of 0 or less means no limit, unlike in the two functions above.
std::vector<std::string> RecognitionTerms(const std::vector<ASRTerm>& terms, std::int64_t sceneID, std::string_view language, int limit)
{
    const std::string key = LangKey(language);
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto take = [&](std::int64_t scene) {
        for (const auto& t : terms) {
            std::string_view term = core::trimSpace(t.Term);
            if (t.SceneID != scene || term.empty() || LangKey(t.Language) != key)
                continue;
            if (seen.insert(lowerKey(term)).second)
                out.emplace_back(term);
        }
    };
    // Both passes share `seen`, so a scene's term hides a general one that differs only in case,
    // and a limit cuts general terms first.
    if (sceneID != 0)
        take(sceneID);
    take(0);
    if (limit > 0 && static_cast<std::size_t>(limit) < out.size())
        out.resize(static_cast<std::size_t>(limit));
    return out;
}

} // namespace meetingai
