/*
 * Holds the default look as fixed tables of colours, sizes and icon code points, and picks fonts
 * from environment variables or the built-in set. DefaultTheme answers each lookup by name, and an
 * unknown name yields an empty value rather than an error. Font lookups and the free functions at
 * the end go through the calling thread's UiContext, so they throw on a thread that has none. The
 * tables need no context.
 */
#include "toolkit/Theme.h"

#include <cstdlib>
#include <unordered_map>

#include "internal/core/Strings.h"
#include "toolkit/UiContext.h"
#include "toolkit/text/BuiltinFonts.h"

namespace toolkit {

namespace {

// Built on the first call and only read afterwards, so threads may share it without a lock. The
// string_view keys do not own their text: a new entry must use a constant or literal that lives as
// long as the program.
const std::unordered_map<std::string_view, std::pair<Color, Color>>& palette()
{
    // name -> (dark, light)
    static const std::unordered_map<std::string_view, std::pair<Color, Color>> p {
        { colors::Background, { { 23, 23, 24, 255 }, { 255, 255, 255, 255 } } },
        { colors::Foreground, { { 243, 243, 243, 255 }, { 86, 86, 86, 255 } } },
        { colors::Primary, { { 41, 111, 246, 255 }, { 41, 111, 246, 255 } } },
        { colors::Button, { { 40, 41, 46, 255 }, { 245, 245, 245, 255 } } },
        { colors::DisabledButton, { { 40, 41, 46, 255 }, { 229, 229, 229, 255 } } },
        { colors::Disabled, { { 57, 57, 58, 255 }, { 227, 227, 227, 255 } } },
        { colors::Hover, { { 255, 255, 255, 15 }, { 0, 0, 0, 15 } } },
        { colors::Focus, { { 41, 111, 246, 127 }, { 41, 111, 246, 127 } } },
        { colors::Pressed, { { 255, 255, 255, 102 }, { 0, 0, 0, 25 } } },
        { colors::Selection, { { 41, 111, 246, 153 }, { 41, 111, 246, 63 } } },
        { colors::Shadow, { { 0, 0, 0, 102 }, { 0, 0, 0, 51 } } },
        { colors::OverlayBackground, { { 24, 24, 27, 255 }, { 255, 255, 255, 255 } } },
        { colors::MenuBackground, { { 40, 41, 46, 255 }, { 245, 245, 245, 255 } } },
        { colors::HeaderBackground, { { 27, 27, 27, 255 }, { 249, 249, 249, 255 } } },
        { colors::InputBackground, { { 32, 32, 35, 255 }, { 243, 243, 243, 255 } } },
        { colors::InputBorder, { { 57, 57, 58, 255 }, { 227, 227, 227, 255 } } },
        { colors::Placeholder, { { 178, 178, 178, 255 }, { 136, 136, 136, 255 } } },
        { colors::Separator, { { 0, 0, 0, 255 }, { 227, 227, 227, 255 } } },
        { colors::ScrollBar, { { 0, 0, 0, 153 }, { 0, 0, 0, 153 } } },
        { colors::Success, { { 67, 244, 54, 255 }, { 67, 244, 54, 255 } } },
        { colors::Warning, { { 255, 152, 0, 255 }, { 255, 152, 0, 255 } } },
        { colors::Error, { { 244, 67, 54, 255 }, { 244, 67, 54, 255 } } },
        { colors::ForegroundOnPrimary, { { 255, 255, 255, 255 }, { 255, 255, 255, 255 } } },
    };
    return p;
}

// Theme icon names and their Material Design icon font code points.
const std::unordered_map<std::string_view, char32_t>& iconTable()
{
    // Several names may share a glyph: "confirm" and "check" both give 0xe5ca. A repeated name
    // would not override the earlier entry, since building the map from a list keeps one entry per
    // key.
    static const std::unordered_map<std::string_view, char32_t> t {
        { "settings", 0xe8b8 }, { "warning", 0xe002 }, { "error", 0xe000 }, { "info", 0xe88e },
        { "question", 0xe887 }, { "media-play", 0xe037 }, { "media-stop", 0xe047 }, { "media-record", 0xe061 },
        { "media-skip-previous", 0xe045 }, { "media-fast-forward", 0xe01f }, { "delete", 0xe872 },
        { "view-refresh", 0xe5d5 }, { "visibility", 0xe8f4 }, { "visibility-off", 0xe8f5 }, { "file-image", 0xe3f4 },
        { "content-add", 0xe145 }, { "content-remove", 0xe15b }, { "content-copy", 0xe14d },
        { "content-paste", 0xe14f }, { "content-cut", 0xe14e }, { "color-palette", 0xe40a },
        { "color-chromatic", 0xe40a }, { "mail-send", 0xe163 }, { "mail-compose", 0xe0e1 }, { "document", 0xe873 },
        { "document-save", 0xe161 }, { "document-create", 0xe89c }, { "account", 0xe853 }, { "login", 0xea77 },
        { "menu-drop-down", 0xe5c5 }, { "menu", 0xe5d2 }, { "menu-expand", 0xe5cf }, { "menu-collapse", 0xe5ce },
        { "confirm", 0xe5ca }, { "check", 0xe5ca }, { "checkbox-checked", 0xe834 }, { "checkbox", 0xe835 },
        { "radio-button-checked", 0xe837 }, { "radio-button", 0xe836 }, { "cancel", 0xe5cd },
        { "folder-open", 0xe2c8 }, { "folder", 0xe2c7 }, { "file", 0xe24d }, { "search", 0xe8b6 },
        { "navigate-back", 0xe5c4 }, { "move-up", 0xe5d8 }, { "move-down", 0xe5db }, { "home", 0xe88a },
        { "edit", 0xe3c9 },
    };
    return t;
}

// Returns null both when the variable is blank and when its file does not load, so the caller has
// one fallback case. The context remembers failures too: a path that failed once is not tried
// again for the life of that context.
ResourcePtr fontFromEnv(const char* var)
{
    auto& context = currentUiContext();
    const std::string v = context.environment().trimmed(var);
    if (v.empty())
        return nullptr;
    // Kept by path in the context: face lists are rebuilt whenever the theme
    // changes.
    return context.themeFontFile(v);
}

} // namespace

// The variant comes from the caller, not from m_variant, so a dark theme can also give light
// colours: Foreground is 243, 243, 243 for Dark and 86, 86, 86 for Light.
Color DefaultTheme::color(std::string_view name, Variant variant) const
{
    auto& p = palette();
    auto it = p.find(name);
    // An unknown name gives a default-constructed Color, which the caller cannot tell apart from a
    // real entry of that value.
    if (it == p.end())
        return {};
    return variant == Variant::Dark ? it->second.first : it->second.second;
}

float DefaultTheme::size(std::string_view name) const
{
    // Kept apart from the palette because some names occur in both: "separator", "inputBorder" and
    // "scrollBar" each name a colour as well as a size.
    static const std::unordered_map<std::string_view, float> s {
        { sizes::Padding, 4 }, { sizes::InnerPadding, 8 }, { sizes::Text, 14 }, { sizes::HeadingText, 24 },
        { sizes::SubHeadingText, 18 }, { sizes::CaptionText, 11 }, { sizes::InlineIcon, 20 },
        { sizes::SeparatorThickness, 1 }, { sizes::InputRadius, 5 }, { sizes::SelectionRadius, 3 },
        { sizes::InputBorder, 1 }, { sizes::LineSpacing, 4 }, { sizes::ScrollBar, 16 },
    };
    auto it = s.find(name);
    // An unknown name measures 0, so a misspelt one shows up as missing space or thickness, not as
    // a failure.
    return it == s.end() ? 0 : it->second;
}

ResourcePtr DefaultTheme::font(const TextStyle& style) const
{
    // Same precedence as the built-in choice: monospace, bold/italic, symbol.
    ResourcePtr fromEnv;
    // The first matching flag decides. Bold monospace text still takes the monospace variable,
    // while a bold or italic style without monospace reads no variable and goes straight to the
    // built-in font, even when symbol is set.
    if (style.monospace)
        fromEnv = fontFromEnv("TOOLKIT_FONT_MONOSPACE");
    else if (style.bold || style.italic)
        fromEnv = nullptr;
    else if (style.symbol)
        fromEnv = fontFromEnv("TOOLKIT_FONT_SYMBOL");
    else
        fromEnv = fontFromEnv("TOOLKIT_FONT");
    // An override that is unset or fails to load ends here too, so a wrong path falls back to the
    // built-in font for the same style.
    return fromEnv ? fromEnv : builtinFont(style);
}

// Unlike colours and sizes, a missing icon is reported as nullopt, so callers can tell it from a
// real code point.
std::optional<char32_t> DefaultTheme::icon(std::string_view name) const
{
    auto& t = iconTable();
    auto it = t.find(name);
    if (it == t.end())
        return std::nullopt;
    return it->second;
}

// The returned pointer shares ownership, so a caller's theme stays alive even if another is set
// while it is in use.
std::shared_ptr<const Theme> currentTheme() { return currentUiContext().theme(); }

// Null does not leave the context without a theme: setTheme puts a fresh dark DefaultTheme in its
// place, so currentTheme() can be dereferenced unchecked.
void setCurrentTheme(std::shared_ptr<const Theme> theme) { currentUiContext().setTheme(std::move(theme)); }

} // namespace toolkit
