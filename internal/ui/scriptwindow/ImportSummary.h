#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/speechscript/LangCheck.h"
#include "internal/speechscript/Script.h"
#include "internal/ui/scriptwindow/ImportLanguages.h"

// The texts of the script import card that explain a choice: the summary
// under the check boxes and the note of a check against the customer's
// manuscript. Pure functions, any thread.
namespace ui {

// Whether only the Azure engine recognises a spoken language; the card's
// caller passes recognition's answer.
using NeedsAzure = std::function<bool(std::string_view language)>;

// Sentence by sentence, what confirming the ticked languages will do.
std::string speechScriptImportSummary(const speechscript::Script& script, SpeechScriptImportMode mode,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets, const std::string& source,
    const NeedsAzure& needsAzure);

// The note of a manuscript check: the mismatching sentences (the first
// three shown) or the count of matching cells, and a warning when the
// script holds less than 95 % of the manuscript.
std::string speechScriptVerifyNote(const speechscript::Script& script,
    const std::vector<speechscript::TextMismatch>& mismatches, double ratio);

} // namespace ui
