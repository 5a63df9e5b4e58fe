/*
 * Cleans text with a list of words to remove and a list of replacement rules. Both lists are kept
 * as stored text, normalized on load and save, and merged entry by entry when two copies changed.
 * Source text goes through mojibake repair, the rules, then plain removal of the words. A
 * translation loses a word only where its boundaries pass a test, and joinAroundRemovedWord closes
 * the gap. For streamed text, holdBackSensitiveTail withholds an ending that may still grow into a
 * word. ProtectionLists hands out immutable snapshots of both lists.
 */
#include "internal/translate/SensitiveWords.h"

#include <algorithm>
#include <array>
#include <set>

#include <re2/re2.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"
#include "internal/translate/ResultCleaning.h"

namespace translate {

namespace {

bool isBlank(std::string_view text) { return core::trimSpace(text).empty(); }

bool isSentenceEndRune(char32_t r) { return std::u32string_view(U"。.！!？?…").find(r) != std::u32string_view::npos; }

// The set drops repeats and leaves the words in byte order: " b", "a", "b" and a blank give "a",
// "b".
std::vector<std::string> normalizedWords(const std::vector<std::string>& words)
{
    std::set<std::string> unique;
    for (const auto& w : words) {
        std::string_view t = core::trimSpace(w);
        if (!t.empty())
            unique.emplace(t);
    }
    return { unique.begin(), unique.end() };
}

// Only exact repeats go. Two rules with the same From but a different To both stay, the smaller To
// first. An empty To is kept, because such a rule deletes its From.
std::vector<ReplacementRule> normalizedRules(const std::vector<ReplacementRule>& rules)
{
    std::vector<ReplacementRule> out;
    for (const auto& r : rules) {
        ReplacementRule t { std::string(core::trimSpace(r.From)), std::string(core::trimSpace(r.To)) };
        if (!t.From.empty())
            out.push_back(std::move(t));
    }
    // std::unique drops only neighbours, so equal rules must first be sorted next to each other.
    // Loaded rules are also applied in this order.
    std::sort(out.begin(), out.end(), [](const ReplacementRule& a, const ReplacementRule& b) {
        return a.From != b.From ? a.From < b.From : a.To < b.To;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The stored lists keep one entry a line (a rule's From and To split by a
// tab). An entry holding a tab or a line break would be split apart when
// read, so a list with such an entry is stored escaped: its text starts with
// a line feed, which the plain form never does (its first entry is trimmed),
// and in every entry a backslash, a tab and a line feed are written as \\,
// \t and \n. Every other list keeps the plain form, byte for byte as before.
constexpr std::string_view escapedFormMark = "\n";

bool isEscapedForm(std::string_view text) { return text.starts_with(escapedFormMark); }

bool needsEscape(std::string_view entry) { return entry.find_first_of("\t\n") != std::string_view::npos; }

// The backslash is escaped as well, or an entry that really holds a backslash followed by t would
// come back with a tab.
std::string escapeEntry(std::string_view entry)
{
    std::string out;
    out.reserve(entry.size());
    for (char c : entry) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// A backslash before anything but a backslash, t or n stays as it is.
std::string unescapeEntry(std::string_view entry)
{
    std::string out;
    out.reserve(entry.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        // The zero stands for the end of the entry, so a backslash in last place is copied as it
        // is.
        const char next = i + 1 < entry.size() ? entry[i + 1] : '\0';
        if (c == '\\' && (next == '\\' || next == 't' || next == 'n')) {
            out += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
            // Both characters of the pair are used up: two backslashes and a t read back as one
            // backslash and a t, not as a tab.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A stored list's lines, in either form.
struct StoredEntries {
    // The form is read from the untrimmed text, since trimming would take the mark away. body is a
    // view into text, so the caller's string must outlive this object.
    explicit StoredEntries(std::string_view text)
        : escaped(isEscapedForm(text))
        , body(core::trimSpace(escaped ? text.substr(escapedFormMark.size()) : text))
    {
    }
    std::string entry(std::string_view stored) const { return escaped ? unescapeEntry(stored) : std::string(stored); }

    // Must be declared before body: members are initialized in declaration order, and body's
    // initializer reads this flag.
    bool escaped;
    std::string_view body;
};

// A rule's replacement as the text shows it: a tab or a line break in it
// (a rule may hold one, typed on the service or in a correction) would put
// a raw control character or an extra line into a subtitle, so each run of
// them reads as one space.
std::string shownReplacement(std::string_view to)
{
    // Compiled once and shared by all calls. A carriage return, a line feed and a tab in a row
    // match as one run and leave a single space.
    static const RE2 breaks(R"([\t\n\v\f\r\x{85}\x{2028}\x{2029}]+)");
    std::string out(to);
    RE2::GlobalReplace(&out, breaks, " ");
    return out;
}

// Whether a prefix of `word` of n bytes ends on a character boundary.
bool endsOnBoundary(std::string_view word, std::size_t n)
{
    // UTF-8 continuation bytes start with the bits 10, so the prefix is whole when the byte after
    // it is not one of them. In a word of two three-byte characters, of n from 1 to 6 only 3
    // passes; 6 is the full word, not a prefix to wait on.
    return n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) != 0x80;
}

} // namespace

bool containsLetterOrDigit(std::string_view text)
{
    // Everything before the first letter or digit is cut, so anything left over proves that there
    // is one.
    return !core::trimLeftFunc(text, [](char32_t r) { return !core::isLetterOrDigit(r); }).empty();
}

bool isSoftSeparatorRune(char32_t r)
{
    return core::isSpace(r) || std::u32string_view(U"，,、；;：:").find(r) != std::u32string_view::npos;
}

bool isSensitiveGapRune(char32_t r) { return isSoftSeparatorRune(r) || isSentenceEndRune(r); }

std::vector<std::string> loadSensitiveWords(const core::StringPreferenceStore& store, std::string_view key)
{
    // Held in a named string because stored.body points into it.
    const std::string text = store.StringWithFallback(key, "");
    const StoredEntries stored(text);
    if (stored.body.empty())
        return {};
    std::vector<std::string> words;
    // Lines are split before they are unescaped, so a line feed written as \n inside an entry does
    // not break it in two.
    for (const std::string& line : core::split(stored.body, "\n"))
        words.push_back(stored.entry(line));
    return normalizedWords(words);
}

void saveSensitiveWords(core::StringPreferenceStore& store, std::string_view key, const std::vector<std::string>& words)
{
    std::vector<std::string> lines = normalizedWords(words);
    // Tested after normalizing, so a tab or line feed at the edge of a word, already trimmed, does
    // not force the escaped form.
    if (!std::ranges::any_of(lines, needsEscape)) {
        store.SetString(key, core::join(lines, "\n"));
        return;
    }
    for (auto& line : lines)
        line = escapeEntry(line);
    store.SetString(key, std::string(escapedFormMark) + core::join(lines, "\n"));
}

std::vector<ReplacementRule> loadReplacementRules(const core::StringPreferenceStore& store, std::string_view key)
{
    const std::string text = store.StringWithFallback(key, "");
    const StoredEntries stored(text);
    if (stored.body.empty())
        return {};
    std::vector<ReplacementRule> rules;
    for (const std::string& line : core::split(stored.body, "\n")) {
        const std::string_view l(line);
        // In the escaped form a raw tab is the separator, since tabs inside entries are written as
        // \t. The fields are therefore cut apart first and unescaped afterwards.
        const std::size_t tab = l.find('\t');
        // A rule with an empty To is saved as From and a tab. On the last line that tab is lost
        // when the body is trimmed, so a line without a tab must read back as a rule that deletes
        // From.
        if (tab == std::string_view::npos)
            rules.push_back({ stored.entry(l), "" });
        else
            rules.push_back({ stored.entry(l.substr(0, tab)), stored.entry(l.substr(tab + 1)) });
    }
    return normalizedRules(rules);
}

void saveReplacementRules(core::StringPreferenceStore& store, std::string_view key, const std::vector<ReplacementRule>& rules)
{
    const std::vector<ReplacementRule> normal = normalizedRules(rules);
    // One flag decides for the whole list, because the mark at the start of the text governs how
    // every line is read.
    const bool escaped = std::ranges::any_of(normal, [](const ReplacementRule& r) { return needsEscape(r.From) || needsEscape(r.To); });
    std::vector<std::string> lines;
    lines.reserve(normal.size());
    for (const auto& r : normal)
        lines.push_back(escaped ? escapeEntry(r.From) + "\t" + escapeEntry(r.To) : r.From + "\t" + r.To);
    store.SetString(key, (escaped ? std::string(escapedFormMark) : std::string()) + core::join(lines, "\n"));
}

namespace {

// The three-way merge of one list: theirs, plus what ours added to base,
// less what ours removed from it.
template<class Entry, class Load, class Save>
std::string mergeStored(std::string_view base, std::string_view theirs, std::string_view ours, Load load, Save save)
{
    // Each text is read by the normal loader through a throwaway store, so the three may be in
    // different forms and the merge still compares trimmed, unescaped entries.
    auto entries = [&](std::string_view text) {
        core::MemoryPreferenceStore m;
        m.SetString("k", text);
        return load(m, "k");
    };
    // With base a, b, theirs a, b, c and ours b, d: a goes because ours dropped it, b stays, c
    // stays because base lacks it, and d is added, which gives b, c, d.
    const std::vector<Entry> was = entries(base), now = entries(theirs), mine = entries(ours);
    auto has = [](const std::vector<Entry>& list, const Entry& e) { return std::ranges::find(list, e) != list.end(); };
    std::vector<Entry> out;
    // Rules are equal only when both fields match, so a changed To counts as one removal and one
    // addition. If base maps x to 1, theirs x to 2 and ours x to 3, both new rules end up in the
    // result.
    for (const auto& e : now)
        if (has(mine, e) || !has(was, e))
            out.push_back(e);
    // An entry that ours merely kept from base is not put back, so what theirs removed stays
    // removed.
    for (const auto& e : mine)
        if (!has(was, e) && !has(out, e))
            out.push_back(e);
    core::MemoryPreferenceStore m;
    save(m, "k", out);
    return m.StringWithFallback("k", "");
}

} // namespace

std::string mergeStoredWords(std::string_view base, std::string_view theirs, std::string_view ours)
{
    return mergeStored<std::string>(base, theirs, ours, loadSensitiveWords, saveSensitiveWords);
}

std::string mergeStoredRules(std::string_view base, std::string_view theirs, std::string_view ours)
{
    return mergeStored<ReplacementRule>(base, theirs, ours, loadReplacementRules, saveReplacementRules);
}

std::string applyReplacementRules(std::string_view text, const std::vector<ReplacementRule>& rules)
{
    if (rules.empty() || isBlank(text))
        return std::string(text);
    std::string out(text);
    // Rules build on each other: with a to b followed by b to c, the text "a" ends as "c".
    for (const auto& r : rules) {
        if (!r.From.empty() && out.find(r.From) != std::string::npos)
            out = core::replaceAll(out, r.From, shownReplacement(r.To));
    }
    return out;
}

std::string filterSensitiveText(std::string_view text, const std::vector<std::string>& words)
{
    if (words.empty() || isBlank(text))
        return std::string(text);
    std::string out(text);
    for (const auto& w : words) {
        if (!w.empty() && out.find(w) != std::string::npos)
            out = core::replaceAll(out, w, "");
    }
    return out;
}

std::string applyProtectedText(std::string_view text, const std::vector<ReplacementRule>& rules, const std::vector<std::string>& words)
{
    // The order matters. Repair comes first so that the entries are compared with readable text,
    // and the words come last so that a word brought in by a replacement is removed too.
    return filterSensitiveText(applyReplacementRules(textfix::FixMojibake(text), rules), words);
}

std::pair<std::ptrdiff_t, std::ptrdiff_t> nextSensitiveSpan(std::string_view text, std::size_t offset, const std::vector<std::string>& words)
{
    std::size_t start = std::string_view::npos;
    std::size_t length = 0;
    for (const auto& w : words) {
        if (w.empty())
            continue;
        std::size_t p = text.find(w, offset);
        if (p == std::string_view::npos)
            continue;
        // npos is larger than any position, so the first hit is always taken. With the words "ab"
        // and "abc" in "xabc" both start at 1, and the longer one gives the span 1 to 4.
        if (p < start || (p == start && w.size() > length)) {
            start = p;
            length = w.size();
        }
    }
    if (start == std::string_view::npos)
        return { -1, -1 };
    std::size_t end = start + length;
    // Words that touch form one span: "ab" and "cd" in "abcdab!" give 0 to 6. Otherwise the
    // boundary test would see the neighbouring word as letters attached to this one. Each round
    // moves end forward by at least a byte, so the loop ends.
    for (;;) {
        std::size_t extra = 0;
        std::string_view rest = text.substr(end);
        for (const auto& w : words) {
            if (!w.empty() && w.size() > extra && rest.starts_with(w))
                extra = w.size();
        }
        if (extra == 0)
            break;
        end += extra;
    }
    return { static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end) };
}

std::string joinAroundRemovedWord(std::string_view before, std::string_view after)
{
    std::string_view b = core::trimRightFunc(before, core::isSpace);
    std::string_view a = core::trimLeftFunc(after, core::isSpace);
    // Remembers whether white space was trimmed on either side, so that one space can be put back
    // below.
    const bool spaced = b.size() < before.size() || a.size() < after.size();
    // The removed word opened the text, so marks that followed it go too: ", hello." becomes
    // "hello."
    if (b.empty())
        return std::string(core::trimLeftFunc(a, isSensitiveGapRune));
    // The removed word closed the text. A dangling comma goes, but a sentence end stays: "Hello, "
    // becomes "Hello" and "Done. " becomes "Done."
    if (a.empty())
        return std::string(core::trimRightFunc(b, isSoftSeparatorRune));
    std::size_t w;
    char32_t last = core::utf8::decodeLast(b, w);
    char32_t first = core::utf8::decode(a, w);
    // "你好，" and "，世界" give "你好，世界", with the mark taken from after. "Hi. " and ", there" keep the
    // full stop and give "Hi. there".
    if (isSensitiveGapRune(last) && isSensitiveGapRune(first)) {
        // Keep one of the two marks: a sentence end before wins.
        if (isSentenceEndRune(last))
            a = core::trimLeftFunc(a, isSensitiveGapRune);
        else
            b = core::trimRightFunc(b, isSensitiveGapRune);
    }
    std::string out(b);
    // The trimming above may have emptied either side, so both are tested before a is decoded. No
    // space goes in front of a mark: "Hi " and ", all" give "Hi, all".
    if (!b.empty() && !a.empty() && spaced && !isSensitiveGapRune(core::utf8::decode(a, w)))
        out.push_back(' ');
    out.append(a);
    return out;
}

std::string filterSensitiveTranslation(std::string_view input, const std::vector<std::string>& words)
{
    if (words.empty() || isBlank(input))
        return std::string(input);
    std::string text(input);
    bool removed = false;
    std::size_t offset = 0;
    for (;;) {
        auto [start, end] = nextSensitiveSpan(text, offset, words);
        if (start < 0)
            break;
        if (!fragmentHasSafeBoundaries(text, start, end)) {
            // Part of a longer word: keep it.
            offset = static_cast<std::size_t>(end);
            continue;
        }
        std::string_view view(text);
        // The joined text is built completely before it is assigned, so the views into the old
        // text are still valid while it is read.
        text = joinAroundRemovedWord(view.substr(0, static_cast<std::size_t>(start)), view.substr(static_cast<std::size_t>(end)));
        removed = true;
        // The join can form a new occurrence that begins before the cut, so the search starts
        // over. It still ends: a space is put back only where white space was trimmed, so every
        // removal shortens the text, and a kept span moves offset forward.
        offset = 0;
    }
    if (!removed)
        return text;
    // Brackets and quotes may have held nothing but the removed word. The order lets nested pairs
    // vanish: in "(“”)" the quotes go first and leave "()", which the last entry removes.
    static constexpr std::array<std::string_view, 6> emptyPairs { "“”", "‘’", "「」", "『』", "（）", "()" };
    for (std::string_view pair : emptyPairs) {
        if (text.find(pair) != std::string::npos)
            text = core::replaceAll(text, pair, "");
    }
    std::string_view trimmed = core::trimSpace(text);
    return containsLetterOrDigit(trimmed) ? std::string(trimmed) : std::string();
}

std::string holdBackSensitiveTail(std::string_view text, const std::vector<std::string>& words)
{
    if (text.empty() || words.empty())
        return std::string(text);
    std::size_t partial = 0;
    for (const auto& w : words) {
        // Tries the longest proper prefix first and stops at the length already found, so partial
        // ends as the longest match over all words. With the word "secret", "my sec" gives 3. The
        // inner test keeps an empty word from wrapping the unsigned subtraction.
        for (std::size_t n = std::min(w.size() - (w.empty() ? 0 : 1), text.size()); n > partial; --n) {
            if (endsOnBoundary(w, n) && text.ends_with(std::string_view(w).substr(0, n))) {
                partial = n;
                break;
            }
        }
    }
    if (partial == 0)
        return std::string(text);

    std::size_t cut = text.size() - partial;
    // Whole words directly before the partial one would join its span once it is complete, so they
    // are held back as well. With "foo" and "bar", "a fooba" is cut to "a foo", then to "a ", and
    // returns "a".
    for (;;) {
        std::string_view head = text.substr(0, cut);
        std::size_t whole = 0;
        for (const auto& w : words) {
            if (!w.empty() && w.size() > whole && head.ends_with(w))
                whole = w.size();
        }
        if (whole == 0)
            break;
        cut -= whole;
    }
    std::string_view head = text.substr(0, cut);
    std::size_t width;
    // With the word "secret", "insec" leaves the head "in", which ends in a letter, so nothing is
    // held back.
    if (!head.empty() && core::isLetterOrDigit(core::utf8::decodeLast(head, width)))
        return std::string(text); // the partial word belongs to a longer word
    return std::string(core::trimRightFunc(head, isSoftSeparatorRune));
}

// Both pointers start at empty lists, not null, so the readers can dereference a snapshot before
// load has run.
ProtectionLists::ProtectionLists()
    : m_words(std::make_shared<const Words>())
    , m_rules(std::make_shared<const Rules>())
{
}

void ProtectionLists::load(const core::StringPreferenceStore& store)
{
    setSensitiveWords(loadSensitiveWords(store, sensitiveWordsPrefKey));
    setReplacementRules(loadReplacementRules(store, replacementRulesPrefKey));
}

std::string ProtectionLists::protectSourceText(std::string_view text) const
{
    // The shared pointers keep both lists alive until the call returns, even if a setter installs
    // new ones meanwhile.
    auto rules = replacementRules();
    auto words = sensitiveWords();
    return applyProtectedText(text, *rules, *words);
}

std::string ProtectionLists::filterTranslation(std::string_view text) const
{
    auto words = sensitiveWords();
    return filterSensitiveTranslation(text, *words);
}

} // namespace translate
