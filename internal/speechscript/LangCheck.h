#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/Script.h"

// A script's languages and its fidelity to the customer's file: units per
// language, a column the rules called English that the operator expects in
// another Latin-script language, and the check that every text of a script
// occurs in the file. Pure functions, safe from any thread.
namespace speechscript {

// A script text the file does not contain.
struct TextMismatch {
    std::int64_t Unit = 0; // index into the script's units
    std::string Lang;
    std::string Text;      // the unit's text, unchanged
    friend bool operator==(const TextMismatch&, const TextMismatch&) = default;
};

// Units with a non-blank text, per script language; empty for no script.
std::map<std::string, int> LangCounts(const Script* script);

// The script with its 英语 column relabelled as the one expected Latin-script
// language, when 英语 is not expected and the column does not read as
// English; otherwise the script as it is. Absent in, absent out.
std::optional<Script> ApplyExpectedLangs(const Script* script, const std::vector<std::string>& expected);

// Fewer than 20 words, or at least 5 % of them common English words.
bool looksEnglish(const std::vector<std::string>& texts);

// A new script with the language `from` called `to` everywhere.
Script renameLang(const Script& script, std::string_view from, std::string_view to);

// The texts of the script that the file at `path` does not hold, white space
// and invisible characters aside. Fails only when the file cannot be read.
core::Result<std::vector<TextMismatch>> VerifyAgainstOriginal(
    const Script* script, const std::string& path, std::stop_token stop = {});
std::vector<TextMismatch> verifyAgainstLines(
    const Script& script, const std::vector<AnalyzeLine>& lines, const std::stop_token& stop = {});

} // namespace speechscript
