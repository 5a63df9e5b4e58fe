#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/runtime/SpeakerLanguage.h"
#include "internal/ui/runtime/StringPrefs.h"

// The operator's language choices: the speaker language, the ticked target
// languages (always holding the speaker language too; the accessors leave it
// out where it must not be translated), the recently chosen speaker languages
// and the translation switch. Read from any thread (recognition, dispatch,
// displays, voice output); changed on the UI thread.
namespace ui {

inline constexpr std::string_view prefSourceLang = "ui.source_lang";
inline constexpr std::string_view prefTargetLangs = "ui.target_langs";
inline constexpr std::string_view prefTranslateEnabled = "ui.translate_enabled";
inline constexpr std::string_view prefTranslatorProvider = "ui.translator_provider";

inline constexpr std::string_view defaultSpeakerLanguage = "中文";

class LanguageState final : public SpeakerLanguage {
public:
    // Speaker "中文", targets {"英语", "泰语"}, empty order, translation on.
    LanguageState();
    LanguageState(const LanguageState&) = delete;
    LanguageState& operator=(const LanguageState&) = delete;

    // Start-up: the speaker and target preferences (unrecognised labels are
    // ignored; a target list with none recognised gives the defaults) and the
    // translation switch. ensureSourceInTargets follows later, after the
    // display fonts are set up.
    void load(const StringPreferenceStore* prefs);

    // Read accessors, any thread.
    std::string sourceLanguage() const;
    std::string speakerLanguage() const override { return sourceLanguage(); }
    // The ticked labels in target-list order.
    std::vector<std::string> selectedTargetLanguages() const;
    // The languages to translate into for a speaker language: one label per
    // language, the speaker's own left out unless script mode shows it in a
    // window of its own.
    std::vector<std::string> targetsForSource(std::string_view source) const;
    bool isActiveTarget(std::string_view source, std::string_view language) const;
    std::string selectedTargetLabel(std::string_view language) const;
    bool isScriptSourceWindowLanguage(std::string_view language) const;
    // "目前选择翻译语言：英语/泰语", or "目前选择翻译语言：未选择".
    std::string selectedTargetsLabelText() const;
    std::vector<std::string> languageOrder() const;
    // The 21 target labels in list order.
    const std::vector<std::string>& targetList() const { return m_targetList; }

    // Changes.
    void setSourceLanguage(std::string_view label);
    void moveLanguageToFront(std::string_view label);
    void ensureSourceInTargets();
    // Installs a confirmed picker selection (the speaker language kept).
    void replaceSelection(const std::set<std::string>& labels);
    // ui.target_langs: the selected labels joined with line feeds.
    void saveTargetLanguages(StringPreferenceStore* prefs) const;

    // Written only by script mode's source-window sync; read lock-free.
    void setScriptSourceWindowLanguage(std::string_view language);
    std::string scriptSourceWindowLanguage() const;

    // The translation switch (ui.translate_enabled).
    bool translationEnabled() const { return m_translationEnabled.load(); }
    void setTranslationEnabled(bool on) { m_translationEnabled.store(on); }

private:
    // The caller holds the write lock.
    void addTargetLanguageLocked(std::string_view label);

    const std::vector<std::string> m_targetList;
    mutable std::shared_mutex m_mu;
    std::string m_speaker;
    std::set<std::string> m_selected;
    std::vector<std::string> m_order;
    std::atomic<std::shared_ptr<const std::string>> m_scriptSourceWindowLang;
    std::atomic<bool> m_translationEnabled { true };
};

} // namespace ui
