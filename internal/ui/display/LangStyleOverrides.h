#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

// One language's own subtitle size and lines; 0 (or lines below 1) means the
// global value applies, each field on its own.
struct LangStyleOverride {
    float TextSize = 0;
    int VisibleLines = 0;
    friend bool operator==(const LangStyleOverride&, const LangStyleOverride&) = default;
};

// The language label lower-cased and trimmed: "English " and "english" share
// one key, Chinese labels stay as they are.
std::string normalizedLangStyleKey(std::string_view language);

// "%s: 字号=%d 行数=%d (自定义)" or "... (全局)" with the size rounded half up.
std::string langStyleLabel(std::string_view language, int lines, bool custom, float size);

// The per-language overrides, cached in memory and kept in the preference
// store. Saved and reset from the per-language style window on the UI
// thread; loaded there and on the window-operation worker, which builds a
// language window's style when it creates the window: the lock keeps both
// sides off each other.
class LangStyleOverrides {
public:
    using PrefKeyFn = std::function<std::string(std::string_view)>;
    // Without a key function the keys get the "ui." prefix.
    explicit LangStyleOverrides(StringPreferenceStore* prefs, PrefKeyFn prefKeyFn = {});

    // (visible lines, text size) of the language; missing preferences are 0.
    LangStyleOverride Load(std::string_view language);
    void Save(std::string_view language, int visibleLines, float textSize);
    // Forgets the language and writes 0 to both of its preferences.
    void Reset(std::string_view language);

    // The preference key of one field ("text_size", "visible_lines").
    std::string langPrefKey(std::string_view key, std::string_view field) const;

private:
    StringPreferenceStore* m_prefs;
    PrefKeyFn m_prefKey;
    std::mutex m_mu;
    std::map<std::string, LangStyleOverride, std::less<>> m_overrides;
};

// The size and lines a language displays with: its override where set, else
// the global value.
struct EffectiveLangStyle {
    float textSize = 0;
    int visibleLines = 0;
    bool custom = false; // either field overridden
};
EffectiveLangStyle effectiveLangStyle(const LangStyleOverride& o, float globalSize, int globalLines);

} // namespace ui
