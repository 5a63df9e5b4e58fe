#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/translate/SensitiveWords.h"
#include "internal/ui/runtime/StringPrefs.h"

// The actions of the sensitive-words and replacement-rules windows without
// their widgets. Each action either changes the shared list (a complete new
// list is installed, then stored) and says so, or changes nothing; both
// come with the status text to show. Comparisons are exact; only the search
// ignores case.
namespace ui {

// Who hears of a window's actions: a changed list, and the status text of
// every action. Kept alive by the window that calls it.
class WordListEditsPort {
public:
    virtual ~WordListEditsPort() = default;
    virtual void listChanged() = 0;
    virtual void showStatus(const std::string& text) = 0;
};

// What the sensitive-words window works on.
struct SensitiveWordsConfigParams {
    translate::ProtectionLists* Words = nullptr; // the shared cell of the word list
    StringPreferenceStore* Preferences = nullptr;
    std::string PrefKey { translate::sensitiveWordsPrefKey };
    std::shared_ptr<WordListEditsPort> Edits;
};

// What the replacement-rules window works on.
struct ReplacementRulesConfigParams {
    translate::ProtectionLists* Rules = nullptr; // the shared cell of the rule list
    StringPreferenceStore* Preferences = nullptr;
    std::string PrefKey { translate::replacementRulesPrefKey };
    std::shared_ptr<WordListEditsPort> Edits;
};

// The lines of an entry, trimmed, without empty ones; repeats stay.
std::vector<std::string> trimmedEntryLines(std::string_view text);

struct WordFilterOutcome {
    bool changed = false;
    std::string status;
};

// "添加敏感词", "删除指定词", "清空全部" and a row's "删除".
WordFilterOutcome addSensitiveWords(const SensitiveWordsConfigParams& p, std::string_view entryText);
WordFilterOutcome deleteSensitiveWords(const SensitiveWordsConfigParams& p, std::string_view entryText);
WordFilterOutcome clearSensitiveWords(const SensitiveWordsConfigParams& p);
WordFilterOutcome deleteSensitiveWord(const SensitiveWordsConfigParams& p, const std::string& word);

// "添加替换词", "删除指定词", "清空全部" and a row's "删除".
WordFilterOutcome addReplacementRule(const ReplacementRulesConfigParams& p, std::string_view from, std::string_view to);
WordFilterOutcome deleteReplacementRules(const ReplacementRulesConfigParams& p, std::string_view from, std::string_view to);
WordFilterOutcome clearReplacementRules(const ReplacementRulesConfigParams& p);
WordFilterOutcome deleteReplacementRule(const ReplacementRulesConfigParams& p, const translate::ReplacementRule& rule);

// The entries the search shows, in list order: all of them for a blank
// search, else those whose lower-cased text (a rule's From or To) contains
// the lower-cased, trimmed search text.
std::vector<std::string> matchingSensitiveWords(const std::vector<std::string>& words, std::string_view search);
std::vector<translate::ReplacementRule> matchingReplacementRules(const std::vector<translate::ReplacementRule>& rules,
    std::string_view search);
std::string sensitiveWordsCountText(std::size_t total, std::size_t matches);
std::string replacementRulesCountText(std::size_t total, std::size_t matches);

} // namespace ui
