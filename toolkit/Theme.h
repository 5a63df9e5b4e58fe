#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/Geometry.h"
#include "toolkit/Resource.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

enum class Variant { Dark, Light };

// Colour names the toolkit's renderers look up.
namespace colors {
inline constexpr std::string_view Background = "background";
inline constexpr std::string_view Foreground = "foreground";
inline constexpr std::string_view Primary = "primary";
inline constexpr std::string_view Button = "button";
inline constexpr std::string_view DisabledButton = "disabledButton";
inline constexpr std::string_view Disabled = "disabled";
inline constexpr std::string_view Hover = "hover";
inline constexpr std::string_view Focus = "focus";
inline constexpr std::string_view Pressed = "pressed";
inline constexpr std::string_view Selection = "selection";
inline constexpr std::string_view Shadow = "shadow";
inline constexpr std::string_view OverlayBackground = "overlayBackground";
inline constexpr std::string_view MenuBackground = "menuBackground";
inline constexpr std::string_view HeaderBackground = "headerBackground";
inline constexpr std::string_view InputBackground = "inputBackground";
inline constexpr std::string_view InputBorder = "inputBorder";
inline constexpr std::string_view Placeholder = "placeholder";
inline constexpr std::string_view Separator = "separator";
inline constexpr std::string_view ScrollBar = "scrollBar";
inline constexpr std::string_view Success = "success";
inline constexpr std::string_view Warning = "warning";
inline constexpr std::string_view Error = "error";
// Text and icons drawn on a filled high-importance, danger or success button.
inline constexpr std::string_view ForegroundOnPrimary = "foregroundOnPrimary";
}

// Size names.
namespace sizes {
inline constexpr std::string_view Padding = "padding";
inline constexpr std::string_view InnerPadding = "innerPadding";
inline constexpr std::string_view Text = "text";
inline constexpr std::string_view HeadingText = "headingText";
inline constexpr std::string_view SubHeadingText = "subHeadingText";
inline constexpr std::string_view CaptionText = "captionText";
inline constexpr std::string_view InlineIcon = "iconInline";
inline constexpr std::string_view SeparatorThickness = "separator";
inline constexpr std::string_view InputRadius = "inputRadius";
inline constexpr std::string_view SelectionRadius = "selectionRadius";
inline constexpr std::string_view InputBorder = "inputBorder";
inline constexpr std::string_view LineSpacing = "lineSpacing";
inline constexpr std::string_view ScrollBar = "scrollBar";
}

// The look of the toolkit: renderers read colours, sizes, fonts and icons
// from here and nowhere else, so restyling never touches widgets. A theme
// may override a few entries and delegate the rest to DefaultTheme.
class Theme {
public:
    virtual ~Theme() = default;
    virtual Color color(std::string_view name, Variant variant) const = 0;
    virtual float size(std::string_view name) const = 0;
    // The font for a text style. The whole style is passed, tab width
    // included, so a theme can bind per-language display fonts to tab-width
    // slots. Null means "the toolkit's built-in font for the style".
    virtual ResourcePtr font(const TextStyle& style) const = 0;
    // An icon as a code point of the icon font (see iconFont()).
    virtual std::optional<char32_t> icon(std::string_view name) const = 0;
    virtual Variant variant() const { return Variant::Dark; }

    Color color(std::string_view name) const { return color(name, variant()); }
};

// The toolkit's own theme: a dark palette, Noto fonts (overridable with the
// TOOLKIT_FONT, TOOLKIT_FONT_MONOSPACE and TOOLKIT_FONT_SYMBOL environment
// variables, each a font file path) and Material Design icons.
class DefaultTheme : public Theme {
public:
    explicit DefaultTheme(Variant v = Variant::Dark)
        : m_variant(v)
    {
    }
    Color color(std::string_view name, Variant variant) const override;
    float size(std::string_view name) const override;
    ResourcePtr font(const TextStyle& style) const override;
    std::optional<char32_t> icon(std::string_view name) const override;
    Variant variant() const override { return m_variant; }

private:
    Variant m_variant;
};

// The theme every renderer reads: the calling thread's UiContext's. Set by
// Application::setTheme; an immutable snapshot.
std::shared_ptr<const Theme> currentTheme();
void setCurrentTheme(std::shared_ptr<const Theme> theme);

} // namespace toolkit
