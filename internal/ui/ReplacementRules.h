#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ui {

// One replacement rule of the translation filters.
struct replacementRule {
    std::string From;
    std::string To;
};

// Replaces every From by To, rule by rule in list order; rules with an empty
// From are skipped; a blank text or no rules leave the text unchanged.
std::string applyReplacementRules(std::string_view text, std::span<const replacementRule> rules);

} // namespace ui
