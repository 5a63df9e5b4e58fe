/*
 * Turns typed text and stored term groups into cleaned term lists. ParseTermGroups cuts the text
 * at heading lines and hands each body to ParseTerms, where splitFields finds the fields and
 * cleanTerm strips them. NewCustomScene applies the length check and the cap per language, and
 * MergeTermGroups sends its joined groups through it so that both give lists under the same rules.
 * The functions keep no state between calls; the fields are views into the caller's text until
 * cleanTerm copies them.
 */
#include "internal/meetingdomain/Terms.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace meetingdomain {

namespace {

// substr stops at the end of `s`, so a text shorter than the prefix compares unequal and needs no
// length check.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isListMark(char32_t r)
{
    return r == U'-' || r == U'*' || r == U'•' || r == U'·' || r == U'>' || r == U' ' || r == U'\t';
}

bool isQuote(char32_t r)
{
    return r == U'"' || r == U'\'' || r == U'“' || r == U'”' || r == U'‘' || r == U'’' || r == U'`';
}

// The separators of a term list: line breaks, commas, semicolons and the
// enumeration comma, in their ASCII and full-width forms.
constexpr std::array<std::string_view, 7> termSeparators { "\n", "\r", ",", ";", "、", "，", "；" };

// Advances one byte at a time; in UTF-8 a multi-byte separator can only match at the start of a
// character, so none is cut in half. A field is kept only when it has bytes: for "a,,b" the second
// comma is met with i equal to start, and the result is "a" and "b". The same test keeps "\r\n"
// from adding an empty field.
std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 0;
        for (auto sep : termSeparators) {
            if (startsWith(text.substr(i), sep)) {
                width = sep.size();
                break;
            }
        }
        if (width == 0) {
            ++i;
            continue;
        }
        if (i > start)
            out.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// The language of a heading line ("【英语】", "[English]"), or nothing.
std::optional<std::string> headingLanguage(std::string_view line)
{
    const std::string_view t = core::trimSpace(line);
    for (auto [open, close] : { std::pair<std::string_view, std::string_view> { "【", "】" }, { "[", "]" } }) {
        if (t.size() < open.size() + close.size() || !startsWith(t, open) || !t.ends_with(close))
            continue;
        const std::string_view inner = core::trimSpace(t.substr(open.size(), t.size() - open.size() - close.size()));
        // Brackets around nothing, as in "[ ]", are no heading, so ParseTermGroups keeps such a
        // line as term text of the current group.
        if (!inner.empty())
            return std::string(inner);
    }
    return std::nullopt;
}

} // namespace

// An empty std::function throws when called, hence the check first. `same` receives the labels
// untrimmed.
bool sameByTest(const SameLanguageFn& same, std::string_view a, std::string_view b)
{
    return same ? same(a, b) : core::trimSpace(a) == core::trimSpace(b);
}

std::string cleanTerm(std::string_view term)
{
    std::string_view s = core::trimLeftFunc(core::trimSpace(term), isListMark);

    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    // Digits go only when a numbering mark follows and text remains to look at: "1. AI" becomes
    // "AI", while "2024" and "3D" stay whole.
    if (digits > 0 && digits < s.size()) {
        const std::string_view rest = s.substr(digits);
        for (std::string_view mark : { ".", "、", ")", "）", ":", "：" }) {
            if (startsWith(rest, mark)) {
                s = rest.substr(mark.size());
                break;
            }
        }
    }

    if (startsWith(s, "("))
        s.remove_prefix(1);
    if (startsWith(s, "（"))
        s.remove_prefix(std::string_view("（").size());
    s = core::trimRightFunc(core::trimLeftFunc(s, isQuote), isQuote);
    return std::string(core::trimSpace(s));
}

// The first byte of 0x80 or above decides the rule, so a mixed term is counted in characters, not
// words. Words are counted where a non-space follows a space or the start, so runs of spaces add
// nothing. An empty term passes with 0 words; NewCustomScene rules it out beforehand.
bool validTermText(std::string_view term)
{
    bool ascii = true;
    for (unsigned char c : term) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii)
        return core::utf8::runeCount(term) <= 30;
    std::size_t words = 0;
    bool inWord = false;
    for (unsigned char c : term) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words <= 10;
}

std::vector<std::string> ParseTerms(std::string_view text)
{
    std::vector<std::string> out;
    for (std::string_view field : splitFields(text)) {
        const std::string_view t = core::trimSpace(field);
        // The label test looks at the field before cleaning. "Names:\nAnn, Bob" gives the fields
        // "Names:", "Ann" and " Bob", of which the first is dropped.
        if (t.ends_with("：") || t.ends_with(":"))
            continue;
        std::string term = cleanTerm(field);
        if (!term.empty())
            out.push_back(std::move(term));
    }
    return out;
}

std::vector<TermGroup> ParseTermGroups(std::string_view text)
{
    struct Pending {
        std::string lang;
        std::string lines;
        bool any = false;
    };
    std::vector<TermGroup> out;
    Pending current;
    // Ends the group being gathered. It must run before `current` is replaced at a heading and
    // once more after the loop, or the last group would be lost. Two headings with the same
    // language give two groups here; NewCustomScene joins them.
    auto close = [&] {
        TermGroup g { current.lang, ParseTerms(current.lines) };
        if (!g.Terms.empty())
            out.push_back(std::move(g));
    };
    for (const std::string& line : core::split(text, "\n")) {
        if (auto lang = headingLanguage(line)) {
            close();
            current = Pending { *lang, {}, false };
            continue;
        }
        if (current.any)
            current.lines += '\n';
        current.lines += line;
        current.any = true;
    }
    close();
    return out;
}

std::string FormatTermGroups(const std::vector<TermGroup>& groups)
{
    std::string out;
    for (const auto& g : groups) {
        if (!out.empty())
            out += '\n';
        if (!g.Lang.empty())
            out += "【" + g.Lang + "】\n";
        out += core::join(g.Terms, "\n");
    }
    return out;
}

CustomScene NewCustomScene(std::string_view description, const std::vector<TermGroup>& groups)
{
    CustomScene scene;
    scene.Description = std::string(core::utf8::firstRunes(core::collapseSpaces(description), MaxDescriptionRunes));

    struct Merged {
        TermGroup group;
        std::set<std::string, std::less<>> seen;
    };
    std::vector<Merged> merged;
    // Maps a trimmed language to its position in `merged`. A position stays right when push_back
    // moves the elements, which a stored pointer would not. try_emplace is given merged.size(),
    // exactly the slot the new group takes when the language is fresh.
    std::map<std::string, std::size_t, std::less<>> index;
    for (const auto& g : groups) {
        const std::string lang(core::trimSpace(g.Lang));
        auto [it, fresh] = index.try_emplace(lang, merged.size());
        if (fresh)
            merged.push_back(Merged { TermGroup { lang, {} }, {} });
        Merged& m = merged[it->second];
        for (const auto& raw : g.Terms) {
            std::string term = cleanTerm(raw);
            // All tests look at the cleaned text, and a rejected term takes no place under the
            // cap. Repeats are matched exactly, so "AI" and "ai" both stay.
            if (term.empty() || m.seen.contains(term) || !validTermText(term) || m.group.Terms.size() >= MaxTermsPerLanguage)
                continue;
            // The set copies the term, so this must come before the move below empties it.
            m.seen.insert(term);
            m.group.Terms.push_back(std::move(term));
        }
    }
    for (auto& m : merged) {
        if (!m.group.Terms.empty())
            scene.Groups.push_back(std::move(m.group));
    }
    return scene;
}

std::vector<TermGroup> MergeTermGroups(const std::vector<TermGroup>& base, const std::vector<TermGroup>& extra,
    const SameLanguageFn& same)
{
    std::vector<TermGroup> out = base;
    for (const auto& g : extra) {
        // Searches `out`, which also holds groups appended from `extra`, so later extra groups can
        // join earlier ones. A group without language joins only another whose label is empty too;
        // `same` is not asked about empty labels.
        auto it = std::find_if(out.begin(), out.end(), [&](const TermGroup& have) {
            if (have.Lang == g.Lang)
                return true;
            return same && !have.Lang.empty() && !g.Lang.empty() && same(have.Lang, g.Lang);
        });
        if (it != out.end())
            it->Terms.insert(it->Terms.end(), g.Terms.begin(), g.Terms.end());
        else
            out.push_back(g);
    }
    // Extra terms stand behind the base terms, so the cap cuts them first: with 39 valid base
    // terms and 3 new ones, only the first new one stays.
    return NewCustomScene("", out).Groups;
}

std::vector<std::string> RecognitionTermsFor(const Domain& domain, std::string_view language, const SameLanguageFn& same)
{
    std::vector<std::string> out;
    if (!domain.RecognitionTerms.empty() && (sameByTest(same, language, "中文") || sameByTest(same, language, "粤语")))
        out = domain.RecognitionTerms;
    // The groups follow the built-in terms in their stored order, and a term found in several
    // sources is repeated in the result.
    for (const auto& group : domain.TermGroups) {
        if (core::trimSpace(group.Lang).empty() || sameByTest(same, group.Lang, language))
            out.insert(out.end(), group.Terms.begin(), group.Terms.end());
    }
    return out;
}

std::vector<std::string> MergeHotwords(const std::vector<std::string>& first, const std::vector<std::string>& second)
{
    std::vector<std::string> out;
    // Serves only to look up repeats; the order of the result comes from `out`. std::less<> lets a
    // view be looked up without building a string.
    std::set<std::string, std::less<>> seen;
    for (const auto* list : { &first, &second }) {
        for (const auto& entry : *list) {
            std::string_view t = core::trimSpace(entry);
            if (t.empty() || seen.contains(t))
                continue;
            seen.emplace(t);
            out.emplace_back(t);
        }
    }
    return out;
}

} // namespace meetingdomain
