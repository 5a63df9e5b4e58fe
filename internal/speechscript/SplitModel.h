#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Chat.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/Pretranslate.h"

// The language-model splitter of long units: the model proposes 2 to 12
// pieces per unit, taken only when every language's pieces rebuild its text
// exactly, white space aside.
namespace speechscript {

inline constexpr std::size_t SplitInFlight = 4;

struct SplitResult {
    std::optional<Script> script; // none only for no script
    int count = 0;                // units split
    core::Error err;              // the first failure; may come with a partly split script
};

SplitResult SplitLongUnits(const core::Context& ctx, const ModelService& svc, const Script* script,
    const ProgressFn& progress = nullptr);

// The pieces the model gives for one unit; empty when it gave none that fit.
core::Result<std::vector<Piece>> splitUnitWithLLM(const core::Context& ctx, const ModelService& svc,
    const Script& script, const Unit& unit);

std::string splitUnitMessage(const Script& script, const Unit& unit);
const std::string& splitInstructions();

// The pieces of a reply, each mapped onto the given languages.
std::vector<Piece> parseSplitOutput(std::string_view reply, const std::vector<std::string>& langs);

} // namespace speechscript
