/*
 * Maps an importance to theme colours, once for fills and once for text, with the text version
 * falling back on the fill colour for the strong levels.
 */
#include "toolkit/widget/Importance.h"

namespace toolkit {

Color importanceColor(const Theme& theme, Importance importance)
{
    switch (importance) {
    case Importance::High: return theme.color(colors::Primary);
    case Importance::Danger: return theme.color(colors::Error);
    case Importance::Success: return theme.color(colors::Success);
    case Importance::Warning: return theme.color(colors::Warning);
    // A default colour: Low has no theme fill of its own.
    case Importance::Low: return {};
    case Importance::Medium: break;
    }
    // Medium leaves the switch and gets the ordinary button colour.
    return theme.color(colors::Button);
}

Color importanceTextColor(const Theme& theme, Importance importance)
{
    switch (importance) {
    case Importance::Low: return theme.color(colors::Placeholder);
    case Importance::Medium: return theme.color(colors::Foreground);
    default: return importanceColor(theme, importance);
    }
}

} // namespace toolkit
