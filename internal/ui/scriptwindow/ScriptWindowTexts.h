#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/speechscript/Script.h"

// The script window's texts as pure functions of what the manager reports,
// so that they are checked without a window and measured on long scripts.
namespace ui {

// The line over the buttons: the files, languages, unit and section counts
// and the spoken languages; without a script, the hint on script layouts.
std::string speechScriptLine(const speechscript::Script* script, const std::vector<std::string>& files, bool analysed,
    const std::vector<std::string>& spoken);

// The status line: the analysis note over the pre-translation note, over
// why changes do not reach the state file.
std::string speechScriptStatusText(const std::string& aiNote, const std::string& preNote,
    const std::string& stateNote = {});

// The nine help lines.
const std::string& speechScriptHelpText();

// Which unit the detail shows and the word before it ("选中", "接下来",
// "刚显示"); unit -1 when none.
struct SpeechScriptDetailChoice {
    std::int64_t unit = -1;
    std::string prefix;
    friend bool operator==(const SpeechScriptDetailChoice&, const SpeechScriptDetailChoice&) = default;
};
SpeechScriptDetailChoice speechScriptDetailChoice(std::int64_t selected, bool haveScript, std::int64_t lastShown,
    std::int64_t position);

// The text of list row `index`: the mark (tracking position not yet shown,
// shown, or neither), the label, and the first language's text on one line.
std::string speechScriptRowText(const speechscript::Script& script, std::int64_t index, bool current, bool done);

} // namespace ui
