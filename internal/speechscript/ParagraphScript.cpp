/*
 * Reads a document whose languages follow one another as paragraphs and cuts it into units that
 * hold the same passage in every language. buildParagraphScript sorts blocks into headings and
 * paragraphs per language, pairs the paragraphs by position and gives each group to
 * alignParagraphGroup. That splits the texts into sentences, aligns each translation with the
 * first language through alignSentenceLists and cuts only where all alignments agree. The aligner
 * is a dynamic programme whose cost mixes length ratio, shared numbers and names, and a penalty
 * per kind of move. One AlignBudget is passed down through all groups, so its cells are used up
 * across the document.
 */
#include "internal/speechscript/ParagraphScript.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include <unicode/uchar.h>

#include "internal/core/Strings.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/StageDirections.h"

namespace speechscript {

using namespace std::string_view_literals;

namespace {

// One step of the alignment: p sentences of the first list against q of the second. Both are at
// least 1, so a path moves forward in both lists and no sentence is left without a partner.
struct Move {
    int p, q;
    double penalty;
};

// The position in this table is what the aligner stores per cell and looks up on the walk back.
// The penalties favour one to one, so a merge is chosen only when length or anchors gain more than
// it costs.
constexpr std::array<Move, 6> Moves { {
    { 1, 1, 0.0 }, { 1, 2, 0.6 }, { 2, 1, 0.6 }, { 2, 2, 1.4 }, { 1, 3, 1.6 }, { 3, 1, 1.6 },
} };

// Compared with tokens already lower-cased, so entries must be in lower case. They are mostly
// words that get a capital from opening a sentence and would pass for names.
constexpr std::array StopWords {
    "the"sv, "this"sv, "that"sv, "we"sv, "it"sv, "in"sv, "on"sv, "as"sv, "at"sv, "a"sv, "an"sv, "and"sv,
    "i"sv, "our"sv, "my"sv, "since"sv, "now"sv, "once"sv, "one"sv, "thank"sv, "beginning"sv, "reaching"sv,
    "velmo"sv, "towards"sv,
};

bool isUpper(char32_t r)
{
    return u_isupper(static_cast<UChar32>(r));
}

bool isAsciiDigit(char32_t r)
{
    return r >= U'0' && r <= U'9';
}

// Compares b with the length expected from a at the overall ratio r; too long and too short cost
// alike. With a = 10, b = 22 and r = 2 it is 3 * ln(24 / 22), about 0.26. The added 2 keeps the
// logarithm finite for empty text and softens the effect of a few runes on short sentences.
double lengthTerm(std::int64_t a, std::int64_t b, double r)
{
    return 3 * std::abs(std::log((static_cast<double>(b) + 2) / (static_cast<double>(a) * r + 2)));
}

// The anchor term from the sizes of both sets and the number they share;
// the same arithmetic as `anchorCost` of the texts.
double anchorTerm(std::size_t na, std::size_t nb, std::size_t shared)
{
    if (na == 0 && nb == 0)
        return 0;
    // Measured against the smaller set, so extra names on one side cost nothing. With sets of 2
    // and 3, two shared tokens give -0.8, one gives 0 and none gives 0.8. One empty set gives a
    // mild 0.3, since a name may be written in another script there.
    std::size_t small = nb < na ? nb : na;
    if (small == 0)
        return 0.3;
    return 0.8 - 1.6 * static_cast<double>(shared) / static_cast<double>(small);
}

// Lengths and interned anchor sets of every sentence and of every run of two
// and three sentences, made once per list so the cost table allocates
// nothing per cell. Joining sentences with a space never merges tokens, so a
// run's anchors are the union of its sentences' anchors.
struct SentenceRuns {
    std::vector<std::int64_t> prefixLen; // prefixLen[i] = total length of sentences [0, i)
    std::array<std::vector<std::vector<int>>, 3> anchors; // anchors[p-1][i]: sentences [i, i+p)

    // Both lists must be built with the same ids map, since only then does one token have the same
    // number on both sides.
    SentenceRuns(const std::vector<std::string>& sentences, std::unordered_map<std::string, int>& ids)
    {
        std::size_t n = sentences.size();
        prefixLen.assign(n + 1, 0);
        for (auto& a : anchors)
            a.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            prefixLen[i + 1] = prefixLen[i] + NormLen(sentences[i]);
            auto& own = anchors[0][i];
            for (const auto& t : anchorTokens(sentences[i]))
                own.push_back(ids.try_emplace(t, static_cast<int>(ids.size())).first->second);
            // The merges in set_union below and in sharedCount need sorted input. Ids are numbered
            // by first appearance, while the tokens arrive in alphabetical order.
            std::sort(own.begin(), own.end());
        }
        // Each longer run extends the run one shorter by its last sentence, so p = 3 needs the
        // results of p = 2. Starts too close to the end keep an empty set, which the aligner's
        // bounds check never reads.
        for (std::size_t p = 2; p <= 3; ++p) {
            for (std::size_t i = 0; i + p <= n; ++i) {
                const auto& prev = anchors[p - 2][i];
                const auto& next = anchors[0][i + p - 1];
                auto& out = anchors[p - 1][i];
                std::set_union(prev.begin(), prev.end(), next.begin(), next.end(), std::back_inserter(out));
            }
        }
    }
};

// Walks two sorted sets in step, so the cost is the sum of their sizes and nothing is allocated.
std::size_t sharedCount(const std::vector<int>& a, const std::vector<int>& b)
{
    std::size_t n = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++n;
            ++i;
            ++j;
        }
    }
    return n;
}

std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t from, std::size_t to)
{
    return { v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to) };
}

} // namespace

std::set<std::string> anchorTokens(std::string_view text)
{
    std::set<std::string> out;
    std::u32string token;
    int kind = 0; // 0 none, 1 digits, 2 Latin letters
    // Closes the token being read. Digits count at any length; a Latin word needs two letters and
    // a capital first, so GPT4 gives gpt and 4, while a lone A gives nothing.
    auto finish = [&] {
        if ((kind == 1) || (kind == 2 && token.size() >= 2 && isUpper(token.front())))
            out.insert(core::toLower(core::utf8::fromRunes(token)));
        token.clear();
        kind = 0;
    };
    for (char32_t r : core::utf8::runes(text)) {
        int k = isAsciiDigit(r) ? 1 : (r <= 0x24F && core::isLetter(r)) ? 2 : 0;
        // A change of kind ends the token before the new rune is added, which is what splits
        // letters from digits that touch.
        if (k != kind)
            finish();
        if (k != 0) {
            kind = k;
            token.push_back(r);
        }
    }
    // Text that ends inside a token has no following rune to close it.
    finish();
    for (auto w : StopWords)
        out.erase(std::string(w));
    return out;
}

double anchorCost(std::string_view a, std::string_view b)
{
    auto ta = anchorTokens(a);
    auto tb = anchorTokens(b);
    const auto& small = tb.size() < ta.size() ? tb : ta;
    const auto& large = tb.size() < ta.size() ? ta : tb;
    std::size_t shared = 0;
    for (const auto& t : small)
        shared += large.contains(t) ? 1 : 0;
    return anchorTerm(ta.size(), tb.size(), shared);
}

std::vector<AlignStep> alignSentenceLists(const std::vector<std::string>& src, const std::vector<std::string>& tgt,
    AlignBudget& budget)
{
    int n = static_cast<int>(src.size());
    int m = static_cast<int>(tgt.size());
    if (n == 0 || m == 0)
        return {};
    if (n == 1 || m == 1)
        return { AlignStep { 0, n, 0, m } };
    // Every move takes at most three sentences of one list for one of the
    // other, so no path reaches the ends of lists more unequal than that.
    if (n > 3 * m || m > 3 * n)
        return { AlignStep { 0, n, 0, m } };
    std::size_t width = static_cast<std::size_t>(m) + 1;
    // Cells are taken only after the simple shapes above have returned, so those cost no budget.
    // Two lists of 2,000 sentences take 2001 * 2001, about four million. A refusal takes nothing,
    // so a smaller pair may still fit later.
    if (!budget.take((static_cast<std::uint64_t>(n) + 1) * width))
        return { AlignStep { 0, n, 0, m } };
    std::unordered_map<std::string, int> ids;
    SentenceRuns a(src, ids);
    SentenceRuns b(tgt, ids);
    std::int64_t totalA = a.prefixLen[n];
    std::int64_t totalB = b.prefixLen[m];
    // The target length expected per rune of source, taken over the whole lists. It falls back to
    // 1 when either side has no measurable text, which avoids a division by zero.
    double ratio = totalA > 0 && totalB > 0 ? static_cast<double>(totalB) / static_cast<double>(totalA) : 1;

    constexpr double inf = std::numeric_limits<double>::infinity();
    // A move reaches at most three rows on, so the costs of row i and the
    // three after it are all that is kept, in a ring; the chosen moves are
    // kept whole for the walk back.
    constexpr std::size_t ringRows = 4;
    std::vector<double> ring(ringRows * width, inf);
    auto costRow = [&](int i) { return ring.data() + static_cast<std::size_t>(i) % ringRows * width; };
    // One byte per cell, with -1 for a position no move has reached. This is the table that grows
    // with the product of the lists.
    std::vector<std::int8_t> chosen((static_cast<std::size_t>(n) + 1) * width, -1);
    costRow(0)[0] = 0;
    // Works forward: row i is final when it is read, since every move goes to a later row.
    // Negative costs are therefore harmless, as no path can return to a cell.
    for (int i = 0; i <= n; ++i) {
        double* row = costRow(i);
        for (int j = 0; j <= m; ++j) {
            double here = row[j];
            if (here == inf)
                continue;
            for (std::size_t k = 0; k < Moves.size(); ++k) {
                const auto& mv = Moves[k];
                if (i + mv.p > n || j + mv.q > m)
                    continue;
                double len = lengthTerm(a.prefixLen[i + mv.p] - a.prefixLen[i], b.prefixLen[j + mv.q] - b.prefixLen[j],
                    ratio);
                const auto& sa = a.anchors[mv.p - 1][i];
                const auto& sb = b.anchors[mv.q - 1][j];
                double candidate = mv.penalty + (len + here) + anchorTerm(sa.size(), sb.size(), sharedCount(sa, sb));
                double& to = costRow(i + mv.p)[j + mv.q];
                // A strict comparison keeps the move found first on a tie, so the result is the
                // same on every run.
                if (candidate < to) {
                    to = candidate;
                    chosen[static_cast<std::size_t>(i + mv.p) * width + static_cast<std::size_t>(j + mv.q)]
                        = static_cast<std::int8_t>(k);
                }
            }
        }
        // Row i is done with; it becomes row i + 4.
        std::fill(row, row + width, inf);
    }
    if (chosen.back() < 0)
        return { AlignStep { 0, n, 0, m } };
    std::vector<AlignStep> steps;
    int i = n;
    int j = m;
    // Goes back from the end through the move that reached each cell. A reached cell other than
    // the start has a stored move, so the walk ends at 0, 0 with the steps in reverse order.
    while (i > 0 || j > 0) {
        const auto& mv = Moves[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)])];
        steps.push_back({ i - mv.p, i, j - mv.q, j });
        i -= mv.p;
        j -= mv.q;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

std::vector<AlignStep> alignSentenceLists(const std::vector<std::string>& src, const std::vector<std::string>& tgt)
{
    AlignBudget budget;
    return alignSentenceLists(src, tgt, budget);
}

std::string joinSentences(const std::vector<std::string>& sentences, std::string_view lang)
{
    return JoinText(sentences, lang);
}

std::vector<std::map<std::string, std::string>> alignParagraphGroup(
    const std::vector<std::string>& texts, const std::vector<std::string>& langs)
{
    AlignBudget budget;
    return alignParagraphGroup(texts, langs, budget);
}

std::vector<std::map<std::string, std::string>> alignParagraphGroup(
    const std::vector<std::string>& texts, const std::vector<std::string>& langs, AlignBudget& budget)
{
    std::vector<std::map<std::string, std::string>> units;
    if (langs.empty())
        return units;
    std::vector<std::vector<std::string>> sentences;
    for (std::size_t l = 0; l < langs.size(); ++l)
        sentences.push_back(splitSentences(l < texts.size() ? texts[l] : std::string()));
    const auto& ref = sentences[0];
    // With fewer than two reference sentences there is nowhere to cut, so the whole texts form one
    // unit and no alignment is made.
    if (ref.size() < 2) {
        std::map<std::string, std::string> unit;
        for (std::size_t l = 0; l < langs.size(); ++l)
            unit[langs[l]] = std::string(core::trimSpace(l < texts.size() ? texts[l] : std::string()));
        units.push_back(std::move(unit));
        return units;
    }
    std::size_t n = ref.size();
    // allowed[x] says that a unit may end before reference sentence x. With steps ending at 1, 3
    // and 4 in one language and at 2, 3 and 4 in another, only 3 and 4 remain, giving units [0, 3)
    // and [3, 4).
    std::vector<bool> allowed(n + 1, true);
    std::vector<std::vector<AlignStep>> steps(langs.size());
    for (std::size_t l = 1; l < langs.size(); ++l) {
        // An empty translation must not restrict the cuts of the others; its steps stay empty and
        // its text in every unit is the empty string.
        if (sentences[l].empty())
            continue;
        steps[l] = alignSentenceLists(ref, sentences[l], budget);
        std::vector<bool> marked(n + 1, false);
        for (const auto& s : steps[l]) {
            marked[static_cast<std::size_t>(s.s0)] = true;
            marked[static_cast<std::size_t>(s.s1)] = true;
        }
        for (std::size_t x = 0; x <= n; ++x)
            allowed[x] = allowed[x] && marked[x];
    }
    allowed[n] = true;
    std::size_t d = 0;
    for (std::size_t x = 1; x <= n; ++x) {
        if (!allowed[x])
            continue;
        std::map<std::string, std::string> unit;
        unit[langs[0]] = joinSentences(slice(ref, d, x), langs[0]);
        for (std::size_t l = 1; l < langs.size(); ++l) {
            std::optional<int> t0;
            int t1 = 0;
            for (const auto& s : steps[l]) {
                // d and x are step borders in every aligned language, so a step lies wholly inside
                // the unit or wholly outside it. The first one inside gives t0 and the last gives
                // t1.
                if (s.s0 >= static_cast<int>(d) && s.s1 <= static_cast<int>(x)) {
                    if (!t0)
                        t0 = s.t0;
                    t1 = s.t1;
                }
            }
            unit[langs[l]] = t0 ? joinSentences(slice(sentences[l], static_cast<std::size_t>(*t0),
                                      static_cast<std::size_t>(t1)), langs[l])
                                : std::string();
        }
        units.push_back(std::move(unit));
        d = x;
    }
    return units;
}

namespace {

struct Para {
    std::string heading;
    std::string body;
};

bool isHeadingLine(const Block& block, std::string_view t)
{
    if (block.allBold)
        return true;
    // A paragraph of any length is measured without a copy of its runes.
    if (core::utf8::firstRunes(t, 60).size() < t.size())
        return false;
    // A sentence mark anywhere in the line makes it body text, not only one at its end.
    return core::utf8::runes(t).find_first_of(U"。！？.!?။") == std::u32string::npos;
}

} // namespace

core::Result<Script> buildParagraphScript(const std::vector<Block>& blocks, const std::stop_token& stop)
{
    Script script;
    script.ByParagraph = true;
    std::map<std::string, std::vector<Para>> paras;
    // The latest heading line per language that no paragraph has claimed yet.
    std::map<std::string, std::string> pending;
    for (const auto& block : blocks) {
        TRY(stillWanted(stop));
        auto trimmed = core::trimSpace(block.para);
        if (trimmed.empty() || isStageDirection(trimmed))
            continue;
        auto t = stripStageNotes(trimmed);
        auto lang = detectLang({ t });
        if (lang.empty())
            continue;
        if (isHeadingLine(block, t)) {
            // Two heading lines in a row: the earlier one becomes the title if there is none yet,
            // and the later one waits for the next paragraph.
            if (auto it = pending.find(lang); it != pending.end() && script.Title.empty())
                script.Title = it->second;
            pending[lang] = t;
            continue;
        }
        // Languages are listed in the order of their first body paragraph, and the first becomes
        // the reference for alignment. A language with only heading lines is not listed.
        if (!paras.contains(lang))
            script.Langs.push_back(lang);
        Para para { std::string(core::trimSpace(block.heading)), stripStageNotes(core::trimSpace(block.body)) };
        if (para.body.empty())
            para.body = t;
        if (auto it = pending.find(lang); it != pending.end()) {
            // A paragraph with a heading of its own keeps it, and the waiting line can then only
            // serve as title; otherwise that line becomes the heading.
            if (!para.heading.empty()) {
                if (script.Title.empty())
                    script.Title = it->second;
            } else {
                para.heading = it->second;
            }
            pending.erase(it);
        }
        paras[lang].push_back(std::move(para));
    }
    if (script.Langs.empty())
        return std::unexpected(ErrNoSpeechText);
    AlignBudget budget;
    std::size_t n = paras[script.Langs[0]].size();
    // Paragraphs are paired by index, which means nothing when the counts differ. With 5 and 4
    // paragraphs, each language is joined into one, its headings are dropped and sentence
    // alignment does the pairing.
    bool unequal = std::any_of(script.Langs.begin(), script.Langs.end(),
        [&](const std::string& l) { return paras[l].size() != n; });
    if (unequal) {
        for (const auto& l : script.Langs) {
            std::vector<std::string> bodies;
            for (const auto& p : paras[l])
                bodies.push_back(p.body);
            paras[l] = { Para { {}, joinSentences(bodies, l) } };
        }
        n = 1;
    }
    for (std::size_t k = 0; k < n; ++k) {
        TRY(stillWanted(stop));
        std::vector<std::string> texts;
        std::string heading;
        for (const auto& l : script.Langs) {
            const auto& p = paras[l][k];
            texts.push_back(p.body);
            // The first heading found is used, but a Chinese one replaces it whatever the order of
            // languages.
            if (heading.empty() || (l == "中文" && !p.heading.empty()))
                heading = p.heading.empty() ? heading : p.heading;
        }
        if (heading.empty() && n >= 2)
            heading = "第" + std::to_string(k + 1) + "段";
        // -1 marks units without a section, as when a single paragraph has no heading.
        std::int64_t section = -1;
        if (!heading.empty()) {
            script.Sections.push_back(heading);
            section = static_cast<std::int64_t>(script.Sections.size()) - 1;
        }
        std::int64_t row = 0;
        for (auto& text : alignParagraphGroup(texts, script.Langs, budget))
            script.Units.push_back(Unit { .Section = section, .Row = ++row, .Part = 0, .Text = std::move(text) });
    }
    if (script.Units.empty())
        return std::unexpected(ErrNoSpeechText);
    return script;
}

} // namespace speechscript
