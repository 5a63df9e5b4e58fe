#include "internal/ui/live/StartStop.h"

#include "internal/core/Required.h"

namespace ui {

StartStop::StartStop(LanguageState& languages, StringPreferenceStore* prefs, StartStopParts parts)
    : m_languages(languages)
    , m_prefs(prefs)
    , m_live(core::required(parts.live, "start and stop: the live run"))
    , m_display(core::required(parts.display, "start and stop: the display"))
    , m_console(core::required(parts.console, "start and stop: the console"))
{
}

void StartStop::startTranslation()
{
    const auto targets = m_languages.targetsForSource(m_languages.sourceLanguage());
    if (targets.empty()) {
        m_console.showLightInformation("请先选择翻译语言",
            "还没有勾选任何翻译目标语言，请先在\"翻译目标语言\"里至少勾选一个再开始翻译。");
        return;
    }
    m_languages.setTranslationEnabled(true);
    if (m_prefs)
        m_prefs->SetBool(prefTranslateEnabled, true);
    m_console.refreshTranslationToggleButton();
    m_live.startASR();
    m_live.debounceTranslation();
    // Recognition runs on; the operator learns why nothing gets translated.
    if (const std::string why = m_console.translatorUnavailable(); !why.empty())
        m_console.showLightInformation("翻译服务不可用", why);
}

void StartStop::stopTranslation()
{
    m_live.stopASR();
    updateStartStopButtons();
}

void StartStop::updateStartStopButtons()
{
    const bool on = m_live.asrRunning();
    m_console.setStartStopEnabled(!on, on);
}

bool StartStop::isTranslating() const
{
    // The targets are read first, always, so the answer is taken under the
    // same languages read lock as the speaker language.
    const bool haveTargets = !m_languages.targetsForSource(m_languages.sourceLanguage()).empty();
    return m_live.asrRunning() && m_languages.translationEnabled() && haveTargets;
}

void StartStop::clearSelectedTargetLanguages()
{
    // The set is replaced under the write lock alone; saving, labels and the
    // window operation follow without it.
    m_languages.replaceSelection({});
    m_languages.ensureSourceInTargets();
    m_languages.saveTargetLanguages(m_prefs);
    m_console.refreshSelectedTargetsLabel();
    m_display.setSourceWindowTitle();
    m_display.resyncLanguageWindowsAndWait("sync_language_windows:clear_selected_translation_languages");
    m_live.debounceTranslation();
}

void StartStop::onLogout()
{
    if (m_live.asrRunning())
        m_live.stopASR();
    clearSelectedTargetLanguages();
}

void StartStop::clearInputHistory()
{
    m_console.clearSourceEntry();
    m_display.clearSourceDisplays();
    m_live.resetCommittedInterimLength();
    m_live.forceClearTranslation();
    m_live.clearRecognizedText();
    if (m_live.asrRunning()) {
        m_live.restartASR(true);
        m_console.setStatus("状态：已清空历史录入，等待新的语音输入");
        return;
    }
    m_live.clearLastInterim();
    m_live.resetASRLiveState();
    m_console.setStatus("状态：已清空历史录入");
}

} // namespace ui
