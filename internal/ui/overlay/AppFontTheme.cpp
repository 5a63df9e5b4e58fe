/*
 * Finds the interface fonts on disk, builds the theme from them and answers the painters'
 * questions about colours, sizes and fonts. Start-up goes through setCJKFontIfNeeded, which
 * searches the folders, opens most fonts at once and hands the fallback fonts to the painter. From
 * then on Font() picks one font per text style, while the two setters swap display fonts under a
 * mutex and raise the generation counter. What the theme doesn't define itself is asked of the
 * base theme, if there is one.
 */
#include "internal/ui/overlay/AppFontTheme.h"

#include <atomic>
#include <cstdlib>
#include <set>

#include "internal/core/Strings.h"
#include "internal/ui/overlay/FontFolders.h"

namespace ui {

namespace {

// In this and the lists below, order ranks names within one folder only: firstExistingFont
// finishes a folder before it opens the next, so a late name in an early folder beats the first
// name in a later one.
const std::vector<std::string> regularNames = {
    "NotoSansCJKsc-Regular.otf", "NotoSansCJKsc-Regular.ttf", "NotoSansJP-Regular.ttf", "NotoSansKR-Regular.ttf",
    "NotoSansCJK-Regular.otf", "NotoSansCJK-Regular.ttf", "Noto Sans CJK SC (TrueType).otf",
    "Noto Sans SC (TrueType).otf", "Noto Sans SC Medium (TrueType).otf", "PingFang.ttc", "Hiragino Sans GB.ttc",
    "STHeiti Light.ttc", "Microsoft YaHei UI.ttf", "Microsoft YaHei UI Bold.ttf", "msyh.ttc", "msyhbd.ttc",
    "msyhl.ttc", "simhei.ttf", "simsunb.ttf", "SimSunExtG.ttf",
};
const std::vector<std::string> latinNames = {
    "NotoSans-Regular.ttf", "NotoSans-VariableFont_wdth,wght.ttf", "NotoSansArabic-VariableFont_wdth.ttf",
    "NotoSansMultilingual-Regular.ttf", "Noto Sans Multilingual.ttf", "Arial Unicode.ttf", "DejaVuSans.ttf",
    "tahoma.ttf", "Arial.ttf",
};
const std::vector<std::string> arabicNames = {
    "NotoSansArabic-VariableFont_wdth.ttf", "NotoSansArabic-Regular.ttf", "NotoSansArabic-VariableFont_wght.ttf",
    "Noto Sans Arabic.ttf", "Arial Unicode.ttf", "tahoma.ttf",
};
const std::vector<std::string> koreanNames = {
    "NotoSansKR-Regular.ttf", "NotoSansJP-Regular.ttf", "NotoSansCJKsc-Regular.ttf", "NotoSansCJK-Regular.otf",
    "NotoSansCJK-Regular.ttf", "Noto Sans CJK KR (TrueType).otf", "NotoSansKR-Regular.ttf", "AppleSDGothicNeo.ttc",
    "malgun.ttf", "malgunbd.ttf",
};
const std::vector<std::string> thaiNames = {
    "TolvarSansThaiUI-Bold.ttf", "TolvarSansThaiUI-Light.ttf", "tahoma.ttf", "tahomabd.ttf", "LeelawUI.ttf",
    "LeelaUIb.ttf", "LEELAWAD.TTF", "LEELAWDB.TTF", "NotoSansThai-Regular.ttf", "Noto Sans Thai.ttf",
};

} // namespace

AppFontTheme::AppFontTheme(std::shared_ptr<const BaseTheme> base, Fonts fonts)
    : m_base(std::move(base))
    , m_regular(std::move(fonts.regular))
    , m_latin(std::move(fonts.latin))
    , m_arabic(std::move(fonts.arabic))
    , m_thai(std::move(fonts.thai))
    , m_koreanPath(std::move(fonts.koreanPath))
    , m_files(std::move(fonts.files))
    , m_display(std::move(fonts.display))
{
}

// The table wins over the base theme and ignores `variant`, so a name listed here has the same
// colour in every variant. An unlisted name without a base theme gives no colour.
std::optional<RGBA> AppFontTheme::Color(std::string_view name, std::string_view variant) const
{
    static const std::map<std::string_view, RGBA> colors = {
        { "background", { 17, 19, 28, 255 } },
        { "separator", { 17, 19, 28, 255 } },
        { "shadow", { 17, 19, 28, 255 } },
        { "headerBackground", { 17, 19, 28, 255 } },
        { "scrollBar", { 27, 31, 44, 255 } },
        { "menuBackground", { 27, 31, 44, 255 } },
        { "inputBackground", { 27, 31, 44, 255 } },
        { "overlayBackground", { 27, 31, 44, 160 } },
        { "placeholder", { 126, 133, 153, 255 } },
        { "primary", { 66, 135, 245, 255 } },
        { "button", { 58, 64, 85, 255 } },
        { "focus", { 76, 141, 255, 255 } },
        { "hover", { 69, 77, 104, 255 } },
        { "disabledButton", { 74, 80, 97, 255 } },
        { "success", { 116, 212, 146, 255 } },
        { "disabled", { 176, 179, 184, 255 } },
    };
    if (auto it = colors.find(name); it != colors.end())
        return it->second;
    return m_base ? m_base->Color(name, variant) : std::nullopt;
}

float AppFontTheme::Size(std::string_view name) const
{
    if (name == "padding")
        return 6;
    if (name == "inputRadius")
        return 9;
    if (name == "innerPadding")
        return 12;
    if (name == "selectionRadius")
        return 8;
    return m_base ? m_base->Size(name) : 0;
}

// Painters and animation threads may arrive here together; call_once lets one of them load while
// the others wait, after which `m_korean` is read without a lock. A null result is kept as well,
// so a font that didn't open is not tried again.
FontResourcePtr AppFontTheme::korean() const
{
    std::call_once(m_koreanOnce, [this] { m_korean = loadFontResource(m_koreanPath, m_files.get()); });
    return m_korean;
}

// The order of the tests is the priority: the slot's own font, symbol, bold italic (Thai), italic
// (Korean), the display font, monospace, regular, then the base theme. A missing font lets the
// style fall to the next test that fits, so bold italic without a Thai font takes the Korean one.
// Monospace text gets the Latin font only while no display font is set.
FontResourcePtr AppFontTheme::Font(const TextStyle& style) const
{
    {
        std::lock_guard lock(m_mu);
        if (auto it = m_displayByTabWidth.find(style.tabWidth); it != m_displayByTabWidth.end()) {
            auto& slot = it->second;
            if (!slot.opened) {
                // Opening maps the file or finds it already held: the lock
                // is never held across reading a large file.
                slot.font = loadFontResource(slot.path, m_files.get());
                // Set even when loading gave null, so a bad file is tried once and not at every
                // draw. Only binding the slot again clears it.
                slot.opened = true;
            }
            if (slot.font)
                return slot.font;
        }
    }
    if (style.symbol && m_arabic)
        return m_arabic;
    if (style.bold && style.italic && m_thai)
        return m_thai;
    if (style.italic) {
        if (auto k = korean())
            return k;
    }
    // displayFont() takes `m_mu` itself, and the mutex is not recursive. The block above must
    // therefore have ended before this call, or the thread would lock itself out.
    if (auto d = displayFont())
        return d;
    if (style.monospace && m_latin)
        return m_latin;
    if (m_regular)
        return m_regular;
    return m_base ? m_base->Font(style) : nullptr;
}

FontResourcePtr AppFontTheme::displayFont() const
{
    std::lock_guard lock(m_mu);
    return m_display;
}

void AppFontTheme::SetDisplayFont(std::string_view path)
{
    // Loaded before the lock is taken, so that painters calling Font() don't wait for the file. If
    // it gives null, the display font is cleared and Font() moves on to the later choices.
    auto font = loadFontResource(path, m_files.get());
    {
        std::lock_guard lock(m_mu);
        m_display = std::move(font);
    }
    // Raised after the swap. The other way round, a reader could measure with the old font and
    // file the result under the new number, and it would never be measured again.
    m_generation.fetch_add(1);
}

void AppFontTheme::SetDisplayFontForTabWidth(int slot, std::string_view path)
{
    // A blank path unbinds the slot. Slots of 0 and below are never bound, so text with such a tab
    // width goes on to the shared fonts.
    const bool bind = slot > 0 && !core::trimSpace(path).empty();
    {
        std::lock_guard lock(m_mu);
        if (!bind)
            m_displayByTabWidth.erase(slot);
        else
            m_displayByTabWidth[slot] = SlotFont { std::string(path) };
    }
    m_generation.fetch_add(1);
}

core::Environment withFontEnvIfEmpty(core::Environment env, const char* name, std::string_view value)
{
    std::string v(core::trimSpace(value));
    // A font search that found nothing passes an empty value, which leaves the environment as it
    // was.
    if (v.empty() || !env.trimmed(name).empty())
        return env;
    return env.with(name, std::move(v));
}

core::Environment withToolkitFontEnvironment(core::Environment env, const FontFolderRoots& roots)
{
    auto dirs = candidateDirs(roots);
    env = withFontEnvIfEmpty(std::move(env), ToolkitFontEnv, firstExistingFont(dirs, regularNames));
    env = withFontEnvIfEmpty(std::move(env), ToolkitFontMonospaceEnv, firstExistingFont(dirs, latinNames));
    return withFontEnvIfEmpty(std::move(env), ToolkitFontSymbolEnv, firstExistingFont(dirs, arabicNames));
}

std::vector<FontResourcePtr> interfaceFallbackFonts(const FontFolderRoots& roots, toolkit::FontFiles* files)
{
    static const std::vector<std::vector<std::string>> groups = {
        { "NotoSansThai-Regular.ttf", "NotoSansThai-Variable.ttf", "LeelawUI.ttf", "tahoma.ttf" },
        { "NotoSansArabic-Regular.ttf", "NotoSansArabic-VariableFont_wdth.ttf",
            "NotoSansArabic-VariableFont_wdth,wght.ttf", "tahoma.ttf" },
        { "NotoSansDevanagari-Variable.ttf", "NotoSansDevanagari-Regular.ttf", "mangal.ttf" },
        { "NotoSansMyanmar-Variable.ttf", "Myanmar-Text.ttf", "mmrtext.ttf" },
        { "NotoSansKhmer-Variable.ttf", "LeelawUI.ttf", "KhmerUI.ttf" },
    };
    auto dirs = candidateDirs(roots);
    // Display folders are added last, so for the same name a file in the interface folders is
    // preferred.
    for (auto& d : displayFontDirs(roots))
        dirs.push_back(d);
    std::vector<FontResourcePtr> out;
    std::set<std::string> taken;
    for (const auto& group : groups) {
        for (const auto& name : group) {
            // Asking for one name at a time turns the usual ranking round: the first name is
            // sought in all folders before the second name is tried at all.
            std::string path = firstExistingFont(dirs, { name });
            if (path.empty())
                continue;
            // Groups share names. If tahoma.ttf is the only match for both Thai and Arabic, the
            // Thai group adds it and the Arabic group adds nothing.
            if (taken.insert(path).second) {
                if (auto f = loadFontResource(path, files))
                    out.push_back(std::move(f));
            }
            // The first name found ends the group, even if its file was already taken by an
            // earlier group.
            break;
        }
    }
    return out;
}

std::shared_ptr<AppFontTheme> setCJKFontIfNeeded(const FontFolderRoots& roots, std::shared_ptr<const BaseTheme> base,
    std::string_view displayPath, const std::function<void(std::vector<FontResourcePtr>)>& setFallbackFonts,
    std::shared_ptr<toolkit::FontFiles> files)
{
    auto dirs = candidateDirs(roots);
    std::string regular = firstExistingFont(dirs, regularNames);
    std::string latin = firstExistingFont(dirs, latinNames);
    std::string arabic = firstExistingFont(dirs, arabicNames);
    std::string koreanPath = firstExistingFont(dirs, koreanNames);
    std::string thai = firstExistingFont(dirs, thaiNames);

    AppFontTheme::Fonts fonts;
    fonts.regular = loadFontResource(regular, files.get());
    fonts.latin = loadFontResource(latin, files.get());
    fonts.arabic = loadFontResource(arabic, files.get());
    fonts.thai = loadFontResource(thai, files.get());
    fonts.display = loadFontResource(displayPath, files.get());
    // Only the path is passed on; the theme opens this file when italic text first needs it.
    fonts.koreanPath = koreanPath;
    // Copied, not moved, because `files` is still used for the fallback fonts below.
    fonts.files = files;
    auto theme = std::make_shared<AppFontTheme>(std::move(base), std::move(fonts));
    if (setFallbackFonts)
        setFallbackFonts(interfaceFallbackFonts(roots, files.get()));
    return theme;
}

std::shared_ptr<AppFontTheme> setCJKFontIfNeeded(const FontFolderRoots& roots, std::shared_ptr<const BaseTheme> base,
    const StringPreferenceStore* prefs, const std::function<void(std::vector<FontResourcePtr>)>& setFallbackFonts,
    std::shared_ptr<toolkit::FontFiles> files)
{
    std::string stored = prefs ? prefs->StringWithFallback("ui.display_font", "") : std::string();
    // The resolved path is a string, so this picks the overload taking a string_view and doesn't
    // call itself. The temporary lives until that call returns, which is long enough, as the path
    // is only read during it.
    return setCJKFontIfNeeded(
        roots, std::move(base), resolveStoredDisplayFontPath(roots, stored), setFallbackFonts, std::move(files));
}

} // namespace ui
