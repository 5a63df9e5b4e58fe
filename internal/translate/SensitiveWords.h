#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/StringPreferences.h"

// The operator's two protective lists: sensitive words (cut out of the
// source text everywhere and out of translations where they stand as words
// of their own) and replacement rules (applied to the source before it is
// shown or translated, and to translations on their way to the audience).
// The text functions are pure and safe on any thread.
namespace translate {

inline constexpr std::string_view sensitiveWordsPrefKey = "ui.sensitive_words";
inline constexpr std::string_view replacementRulesPrefKey = "ui.replacement_rules";

// `To` may be empty, which deletes `From`.
struct ReplacementRule {
    std::string From;
    std::string To;

    bool operator==(const ReplacementRule&) const = default;
};

// Storage: one word a line; one rule a line as From, tab, To. A list with an
// entry that holds a tab or a line feed is stored escaped instead (the text
// starts with a line feed; backslash, tab and line feed inside entries are
// written \\, \t and \n), so it reads back the same. Loading takes both
// forms, trims, drops blanks and repeats and sorts by bytes; saving writes
// the same form without changing the caller's list.
std::vector<std::string> loadSensitiveWords(const core::StringPreferenceStore& store, std::string_view key);
void saveSensitiveWords(core::StringPreferenceStore& store, std::string_view key, const std::vector<std::string>& words);
std::vector<ReplacementRule> loadReplacementRules(const core::StringPreferenceStore& store, std::string_view key);
void saveReplacementRules(core::StringPreferenceStore& store, std::string_view key, const std::vector<ReplacementRule>& rules);
// A stored list (its text in the stored form) that this run changed while
// the file it is kept in changed too: the file's list now (`theirs`) with
// the entries this run added since `base` (the file's list when this run
// last read or wrote it) and without those it removed, in the stored form.
std::string mergeStoredWords(std::string_view base, std::string_view theirs, std::string_view ours);
std::string mergeStoredRules(std::string_view base, std::string_view theirs, std::string_view ours);

// Each rule in list order replaces every occurrence of From by To in the
// result of the rules before it; each run of tabs and line breaks in To is
// put in as one space. A blank text or an empty list stays.
std::string applyReplacementRules(std::string_view text, const std::vector<ReplacementRule>& rules);
// Every occurrence of every word removed, with no boundary test.
std::string filterSensitiveText(std::string_view text, const std::vector<std::string>& words);
// Mojibake repair, the replacement rules, then the sensitive words: the
// source text as it may be shown and translated.
std::string applyProtectedText(std::string_view text, const std::vector<ReplacementRule>& rules, const std::vector<std::string>& words);

// The translation without the sensitive words that stand apart from letters
// and digits, the text around each removal repaired; empty when nothing
// readable is left. Unchanged (and untrimmed) when nothing was removed.
std::string filterSensitiveTranslation(std::string_view text, const std::vector<std::string>& words);
// A streamed partial translation with a trailing unfinished sensitive word
// (and whole words right before it) held back.
std::string holdBackSensitiveTail(std::string_view text, const std::vector<std::string>& words);
// The byte span [start, end) of the next sensitive span at or after `offset`
// (the earliest occurrence, the longer word on a tie, extended over words
// that follow directly), or (-1, -1).
std::pair<std::ptrdiff_t, std::ptrdiff_t> nextSensitiveSpan(std::string_view text, std::size_t offset, const std::vector<std::string>& words);
// The text before and after a removed span joined without doubled marks or
// a lost space.
std::string joinAroundRemovedWord(std::string_view before, std::string_view after);

bool containsLetterOrDigit(std::string_view text);
// ，,、；;：: and every Unicode white-space character.
bool isSoftSeparatorRune(char32_t r);
// A soft separator or a sentence-end mark 。.！!？?…
bool isSensitiveGapRune(char32_t r);

// The two shared lists. Readers take a snapshot once per call and work on
// it; writers install a complete new list, so a list a reader holds never
// changes under it.
class ProtectionLists {
public:
    using Words = std::vector<std::string>;
    using Rules = std::vector<ReplacementRule>;

    ProtectionLists();

    std::shared_ptr<const Words> sensitiveWords() const { return m_words.load(); }
    std::shared_ptr<const Rules> replacementRules() const { return m_rules.load(); }
    void setSensitiveWords(Words words) { m_words.store(std::make_shared<const Words>(std::move(words))); }
    void setReplacementRules(Rules rules) { m_rules.store(std::make_shared<const Rules>(std::move(rules))); }

    // Both lists from their preferences (at start-up, and after settings
    // sync saved a received list).
    void load(const core::StringPreferenceStore& store);

    // applyProtectedText with the current lists.
    std::string protectSourceText(std::string_view text) const;
    // filterSensitiveTranslation with the current word list.
    std::string filterTranslation(std::string_view text) const;

private:
    std::atomic<std::shared_ptr<const Words>> m_words;
    std::atomic<std::shared_ptr<const Rules>> m_rules;
};

} // namespace translate
