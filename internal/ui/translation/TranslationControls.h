#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/translation/TargetLanguagePicker.h"

// The control window's translation controls as behaviour: the translation
// switch, the target-language picker's confirmation, the translation-API
// drop-down and the start-up loading of the language and provider choices.
// The widgets call these handlers on the UI thread and show what they set
// through translationControlsSide.
namespace ui {

class TranslationRoad;

// The control window and the neighbours the handlers reach. UI thread.
class TranslationControlsPort {
public:
    virtual ~TranslationControlsPort() = default;
    // The switch button: caption and importance (high when on).
    virtual void setTranslationToggle(const std::string& caption, bool highImportance) = 0;
    // The line "目前选择翻译语言：...".
    virtual void setSelectedTargetsLabel(const std::string& text) = 0;
    virtual void refreshHideTranslationButton() = 0;
    virtual void refreshVoiceOutputPanel() = 0;
    virtual void setSourceWindowTitle() = 0;
    // Creates and removes language windows for the selection; runs on the
    // window-operation worker.
    virtual void syncLanguageWindows() = 0;
    virtual bool recognitionRunning() const = 0;
    virtual void stopASR() = 0;
    virtual void updateStartStopButtons() = 0;
    virtual void showLightInformation(const std::string& title, const std::string& message) = 0;
    // The drop-down's entries and selection ("" selects nothing).
    virtual void setProviderOptions(const std::vector<std::string>& entries, const std::string& selected) = 0;
    virtual void updateEngineStatusLabel() = 0;
    // The current meeting domain's hint for translators that take one.
    virtual std::string meetingTranslationHint() const = 0;
};

class TranslationControls {
public:
    TranslationControls(TranslationRoad& road, TranslationControlsPort& side, StringPreferenceStore* prefs);

    // Start-up, before the widgets exist: the language choices and the
    // translation switch from the preferences, the provider settings (a file
    // that does not decode ends start-up with its error) and the provider
    // (the preference, else the settings' provider). Returns the status line:
    // "状态：等待输入", or "状态：翻译配置加载失败 - " and the error when the
    // provider could not be installed. ensureSourceInTargets follows once
    // the display fonts are set up.
    // `hosts`: the service hosts in force, which the file's addresses follow.
    // `env`: whose home holds the per-user file (a blank `configPath`).
    core::Result<std::string> loadAtStart(const core::Environment& env, std::string_view configPath = {},
        const translate::ServiceHosts& hosts = translate::builtinServiceHosts());
    // The provider steps of loadAtStart over settings already loaded (the
    // shell's fallback to the embedded default when the file is damaged);
    // the language choices must have been loaded. Returns the status line.
    std::string installAtStart(translate::RuntimeConfig config);

    // Recognition runs, the switch is on and the speaker has targets.
    bool isTranslating() const;

    void toggleTranslation();
    void refreshTranslationToggleButton();
    void refreshSelectedTargetsLabel();
    // The picker's "确定": installs the selection, saves it, resyncs the
    // language windows (waiting for the worker), asks for a dispatch, and
    // stops recognition when no target is left while translating.
    void applyTargetLanguageSelection(const std::set<std::string>& labels);
    // The "多选" button and the picker's "确定".
    void toggleTargetLanguagePicker();
    void confirmTargetLanguagePicker();
    TargetLanguagePicker& picker() { return m_picker; }

    void onTranslatorProviderSelected(const std::string& label);
    void refreshTranslatorProviderOptions();

private:
    TranslationRoad& m_road;
    TranslationControlsPort& m_side;
    StringPreferenceStore* m_prefs;
    TargetLanguagePicker m_picker;
};

} // namespace ui
