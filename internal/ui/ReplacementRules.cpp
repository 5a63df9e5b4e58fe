/*
 * Passes one copy of the text through the rules in turn, so later rules see earlier results: a to
 * b, then b to c, turns a into c.
 */
#include "internal/ui/ReplacementRules.h"

#include "internal/core/Strings.h"

namespace ui {

std::string applyReplacementRules(std::string_view text, std::span<const replacementRule> rules)
{
    if (core::trimSpace(text).empty() || rules.empty())
        return std::string(text);
    std::string out(text);
    for (const auto& r : rules) {
        if (!r.From.empty())
            out = core::replaceAll(out, r.From, r.To);
    }
    return out;
}

} // namespace ui
