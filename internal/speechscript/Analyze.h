#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/Block.h"
#include "internal/speechscript/Chat.h"
#include "internal/speechscript/Pretranslate.h"
#include "internal/speechscript/Script.h"

// Reading a script file with the chat model when the rules read too little:
// the file as numbered lines, cut into chunks, each chunk answered with line
// references that must be found in the file. The model never supplies text
// of its own.
namespace speechscript {

inline constexpr std::size_t AnalyzeInFlight = 3;
inline constexpr std::size_t AnalyzeContextLines = 12;

inline const core::Error ErrNoBodyText { "稿子里没有找到正文" };

struct AnalyzeHint {
    std::vector<std::string> Spoken;
    std::vector<std::string> Targets;
    // The hint sentence for the model, possibly empty.
    std::string text() const;
};

// The file's lines in document order.
core::Result<std::vector<AnalyzeLine>> DocxLines(const std::string& path, std::stop_token stop = {});
std::vector<AnalyzeLine> linesOfBlocks(const std::vector<Block>& blocks);

// 20000 characters for a file that gives each language as a long stretch,
// 6000 for one that switches languages often.
int analyzeChunkSize(const std::vector<AnalyzeLine>& lines);
// The chunks as [from, to) line ranges.
std::vector<std::pair<int, int>> analyzeChunks(const std::vector<AnalyzeLine>& lines, int size);

struct AnalyzeResult {
    // The script; on a context that ended, the one built from what arrived
    // (when anything did).
    std::optional<Script> script;
    core::Error err;
};

AnalyzeResult AnalyzeLines(const core::Context& ctx, const ModelService& svc, const std::vector<AnalyzeLine>& lines,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets,
    const ProgressFn& progress = nullptr);
AnalyzeResult AnalyzeDocx(const core::Context& ctx, const ModelService& svc, const std::string& path,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets,
    const ProgressFn& progress = nullptr);

// One range with two tries, halved down to ranges below 8 lines while the
// replies have the wrong form.
core::Result<std::vector<AnalyzedUnit>> analyzeRange(const core::Context& ctx, const ModelService& svc,
    const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to);
std::string analyzeChunkMessage(const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to);
core::Result<std::vector<AnalyzedUnit>> analyzeChunkRequest(const core::Context& ctx, const ModelService& svc,
    const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to);
const std::string& analyzeInstructions();

core::Result<std::vector<AnalyzedUnit>> parseAnalyzeOutput(std::string_view reply,
    const std::vector<AnalyzeLine>& lines, int from, int to, int end, const LogHook* log = nullptr);
// A reference to a line in [from, end): the line index and the text it names.
std::optional<std::pair<int, std::string>> resolveAnalyzeRef(const nlohmann::ordered_json& ref,
    const std::vector<AnalyzeLine>& lines, int from, int end);
// The line's own span holding the quote, white space aside.
std::optional<std::string> findIgnoringSpaces(std::string_view line, std::string_view quote);
// The text without stage directions, placeholders, cue labels and timing.
std::string cleanAnalyzedText(std::string_view text);
// The script language a reply's key names, or "".
std::string canonicalAnalyzeLang(std::string_view key);
// Whether the text is written in the language's script.
bool langMatchesText(std::string_view lang, std::string_view text);

} // namespace speechscript
