/*
 * Resolves the subtitle size and line count for a language from its own values and the global
 * ones. Lookups go through a normalized key to the memory map first and to the preference store on
 * a miss; changes write both under one mutex. With a null store the overrides live in memory only.
 */
#include "internal/ui/display/LangStyleOverrides.h"

#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/ui/display/NumberPrefs.h"

namespace ui {

std::string normalizedLangStyleKey(std::string_view language)
{
    return core::toLower(core::trimSpace(language));
}

std::string langStyleLabel(std::string_view language, int lines, bool custom, float size)
{
    int rounded = static_cast<int>(std::trunc(size + 0.5f));
    return core::sprintf("%s: 字号=%d 行数=%d (%s)", language, rounded, lines, custom ? "自定义" : "全局");
}

LangStyleOverrides::LangStyleOverrides(StringPreferenceStore* prefs, PrefKeyFn prefKeyFn)
    : m_prefs(prefs)
    , m_prefKey(std::move(prefKeyFn))
{
    if (!m_prefKey)
        m_prefKey = [](std::string_view k) { return "ui." + std::string(k); };
}

// Expects an already normalized key: "english" and "text_size" give
// "ui.lang_style_english_text_size" with the default key function. Load, Save and Reset call it
// with the mutex held, so a key function must not call back into them.
std::string LangStyleOverrides::langPrefKey(std::string_view key, std::string_view field) const
{
    return m_prefKey("lang_style_" + std::string(key) + "_" + std::string(field));
}

LangStyleOverride LangStyleOverrides::Load(std::string_view language)
{
    std::string key = normalizedLangStyleKey(language);
    std::lock_guard lock(m_mu);
    if (auto it = m_overrides.find(key); it != m_overrides.end())
        return it->second;
    LangStyleOverride o;
    if (m_prefs) {
        o.TextSize = prefFloat(*m_prefs, langPrefKey(key, "text_size"), 0);
        o.VisibleLines = prefInt(*m_prefs, langPrefKey(key, "visible_lines"), 0);
    }
    // Zeros are cached too, so later loads don't read the store again.
    m_overrides.emplace(key, o);
    return o;
}

// Replaces both fields; a caller changing one must pass the other's stored value.
void LangStyleOverrides::Save(std::string_view language, int visibleLines, float textSize)
{
    std::string key = normalizedLangStyleKey(language);
    std::lock_guard lock(m_mu);
    m_overrides.insert_or_assign(key, LangStyleOverride { textSize, visibleLines });
    if (m_prefs) {
        setPrefFloat(*m_prefs, langPrefKey(key, "text_size"), textSize);
        setPrefInt(*m_prefs, langPrefKey(key, "visible_lines"), visibleLines);
    }
}

void LangStyleOverrides::Reset(std::string_view language)
{
    std::string key = normalizedLangStyleKey(language);
    std::lock_guard lock(m_mu);
    m_overrides.erase(key);
    if (m_prefs) {
        setPrefFloat(*m_prefs, langPrefKey(key, "text_size"), 0);
        setPrefInt(*m_prefs, langPrefKey(key, "visible_lines"), 0);
    }
}

EffectiveLangStyle effectiveLangStyle(const LangStyleOverride& o, float globalSize, int globalLines)
{
    EffectiveLangStyle e;
    e.textSize = o.TextSize > 0 ? o.TextSize : globalSize;
    // Each field falls back alone: {0, 3} over globals 32 and 2 gives size 32, 3 lines, custom
    // true.
    e.visibleLines = o.VisibleLines >= 1 ? o.VisibleLines : globalLines;
    e.custom = o.TextSize > 0 || o.VisibleLines > 0;
    return e;
}

} // namespace ui
