#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/ui/look/Colors.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/FontResource.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "toolkit/text/FontFiles.h"
#include "toolkit/text/TextStyle.h"

namespace ui {

// The toolkit's text style, as the theme and the overlay text engine see it.
// A subtitle language's text uses its slot number as tab width.
using TextStyle = toolkit::TextStyle;

// What AppFontTheme falls back to: the toolkit's default theme.
class BaseTheme {
public:
    virtual ~BaseTheme() = default;
    virtual std::optional<RGBA> Color(std::string_view name, std::string_view variant) const = 0;
    virtual float Size(std::string_view name) const = 0;
    virtual FontResourcePtr Font(const TextStyle& style) const = 0;
};

// The application theme: the control window's dark colours and sizes, and the
// font per text style (interface fonts found on disk, the operator's display
// font, one display font per subtitle language). Read by painters on the UI
// thread and by the overlay engine on animation threads; changed by UI tasks.
class AppFontTheme {
public:
    struct Fonts {
        FontResourcePtr regular, latin, arabic, thai, display;
        std::string koreanPath;
        // Where later fonts (display fonts, per-language fonts) are opened:
        // the application's font files; none opens each file on its own.
        std::shared_ptr<toolkit::FontFiles> files;
    };
    AppFontTheme(std::shared_ptr<const BaseTheme> base, Fonts fonts);

    std::optional<RGBA> Color(std::string_view name, std::string_view variant) const;
    float Size(std::string_view name) const;
    FontResourcePtr Font(const TextStyle& style) const;

    void SetDisplayFont(std::string_view path);
    // Binds a subtitle language's slot to a font file. The file is opened when
    // text of that slot is first drawn, not here: every language gets its
    // slot at start, and most of them never show.
    void SetDisplayFontForTabWidth(int slot, std::string_view path);
    FontResourcePtr displayFont() const;
    // Incremented by every font change, so text measured with a theme font
    // (whose style names no font path) is measured again.
    std::uint64_t fontGeneration() const { return m_generation.load(); }

private:
    FontResourcePtr korean() const;

    std::shared_ptr<const BaseTheme> m_base;
    FontResourcePtr m_regular, m_latin, m_arabic, m_thai;
    std::string m_koreanPath;
    std::shared_ptr<toolkit::FontFiles> m_files;
    mutable std::once_flag m_koreanOnce;
    mutable FontResourcePtr m_korean;
    // A slot's font file, opened at first use (a file that fails to open
    // leaves the slot on the theme's fonts).
    struct SlotFont {
        std::string path;
        bool opened = false;
        FontResourcePtr font;
    };
    mutable std::mutex m_mu; // guards m_display and m_displayByTabWidth
    FontResourcePtr m_display;
    mutable std::map<int, SlotFont> m_displayByTabWidth;
    std::atomic<std::uint64_t> m_generation { 0 };
};

// Names of the toolkit's font environment variables (regular, monospace and
// symbol font files).
inline constexpr const char* ToolkitFontEnv = "TOOLKIT_FONT";
inline constexpr const char* ToolkitFontMonospaceEnv = "TOOLKIT_FONT_MONOSPACE";
inline constexpr const char* ToolkitFontSymbolEnv = "TOOLKIT_FONT_SYMBOL";

// `env` with the variable set to the trimmed `value`, unless `value` is blank
// or `env` already has a non-blank one.
core::Environment withFontEnvIfEmpty(core::Environment env, const char* name, std::string_view value);
// `env` with the toolkit's font variables left empty pointing at the
// interface fonts found under `roots` (regular, Latin for monospace, Arabic
// for symbol), so the toolkit's default theme draws with them. For main,
// before the environment goes into the application context.
core::Environment withToolkitFontEnvironment(core::Environment env, const FontFolderRoots& roots);

// The fallback fonts of the toolkit's text painter: at most one Thai, Arabic,
// Devanagari, Myanmar and Khmer font, never the same file twice.
std::vector<FontResourcePtr> interfaceFallbackFonts(const FontFolderRoots& roots, toolkit::FontFiles* files = nullptr);

// Finds the interface fonts under `roots`, builds the theme over `base` and
// hands the painter its fallback fonts; the
// caller hands the theme to the overlay engine. `displayPath` is the display
// font path (see resolveStoredDisplayFontPath).
// With `files` (the application's font files) every font is opened there.
std::shared_ptr<AppFontTheme> setCJKFontIfNeeded(const FontFolderRoots& roots, std::shared_ptr<const BaseTheme> base,
    std::string_view displayPath, const std::function<void(std::vector<FontResourcePtr>)>& setFallbackFonts = {},
    std::shared_ptr<toolkit::FontFiles> files = nullptr);

// The start-up form: the display font is the file name stored under
// "ui.display_font", looked up among the display fonts (so the operator's
// choice survives a restart).
std::shared_ptr<AppFontTheme> setCJKFontIfNeeded(const FontFolderRoots& roots, std::shared_ptr<const BaseTheme> base,
    const StringPreferenceStore* prefs, const std::function<void(std::vector<FontResourcePtr>)>& setFallbackFonts = {},
    std::shared_ptr<toolkit::FontFiles> files = nullptr);

} // namespace ui
