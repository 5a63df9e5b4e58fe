#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/speechscript/Script.h"

// The language lists of the script import card: what it offers and ticks at
// the start, and how the speaker language and the offered targets follow the
// ticked spoken languages. Every language comparison names one language in
// several ways (label, code, English name), so it goes through
// translate::sameLanguage. Pure functions, any thread.
namespace ui {

class SpeechScriptManager;

// How the card was opened.
enum class SpeechScriptImportMode {
    Import = 0,
    Append = 1,
    Languages = 2,
};

// The pre-filled state of a card.
struct SpeechScriptImportChoice {
    std::vector<std::string> spokenOptions;
    std::vector<std::string> spoken;
    std::vector<std::string> targetOptions;
    std::vector<std::string> targets;
    friend bool operator==(const SpeechScriptImportChoice&, const SpeechScriptImportChoice&) = default;
};

// The language equals one of the script's languages as text or names the
// same language.
bool languageInScript(const speechscript::Script& script, std::string_view lang);

// Whether one member of `list` names the language `lang`.
bool listHasLanguage(const std::vector<std::string>& list, std::string_view lang);

// The members of `list` that name a language of `wanted`, in `list`'s order.
std::vector<std::string> orderedLike(const std::vector<std::string>& list, const std::vector<std::string>& wanted);

// `list` without the members naming `lang`.
std::vector<std::string> withoutLanguage(const std::vector<std::string>& list, std::string_view lang);

// The speaker language the main window will have after confirming: the
// current one while it is spoken (or nothing is), else the first spoken.
std::string importSourceLanguage(const std::vector<std::string>& spoken, const std::string& source);

// One speaker language is never offered as a target; with several, each is.
std::vector<std::string> importTargetOptions(const std::vector<std::string>& options,
    const std::vector<std::string>& spoken, const std::string& source);

// The card's start: `source` and `targets` are the main window's speaker
// and target languages, `spoken` the operator's earlier choice for this
// script (may be empty).
SpeechScriptImportChoice speechScriptImportDefaults(const speechscript::Script& script, const std::string& source,
    const std::vector<std::string>& targets, const std::vector<std::string>& spoken);

// The earlier spoken choice to pre-fill: the manager's spoken languages in
// the language settings; on import only when the file is the loaded one
// (same path after cleaning, any letter case), so re-importing keeps the
// choice; never on append.
std::vector<std::string> importCurrentSpoken(const SpeechScriptManager& manager, const speechscript::Script& script,
    SpeechScriptImportMode mode);

// The file name after the last "/" or "\\".
std::string scriptBaseName(std::string_view path);

// The card offers the check against the customer's manuscript for a text
// file that an AI prepared: .txt or .md in any letter case, when a file
// picker is at hand and the card is not the language settings.
bool offersManuscriptCheck(SpeechScriptImportMode mode, bool canPickFile, std::string_view path);

// Two paths name one file after cleaning, ignoring letter case.
bool sameScriptPath(std::string_view a, std::string_view b);

} // namespace ui
