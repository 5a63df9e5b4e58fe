#include "internal/ui/shell/StartStop.h"

namespace ui {

namespace {

template<class Fn, class... Args>
void call(const Fn& fn, Args&&... args)
{
    if (fn)
        fn(std::forward<Args>(args)...);
}

} // namespace

StartStop::StartStop(LanguageState& languages, StringPreferenceStore* prefs, StartStopHooks hooks)
    : m_languages(languages)
    , m_prefs(prefs)
    , m_hooks(std::move(hooks))
{
}

void StartStop::startTranslation()
{
    const auto targets = m_languages.targetsForSource(m_languages.sourceLanguage());
    if (targets.empty()) {
        call(m_hooks.showLightInformation, std::string("请先选择翻译语言"),
            std::string("还没有勾选任何翻译目标语言，请先在\"翻译目标语言\"里至少勾选一个再开始翻译。"));
        return;
    }
    m_languages.setTranslationEnabled(true);
    if (m_prefs)
        m_prefs->SetBool(prefTranslateEnabled, true);
    call(m_hooks.refreshTranslationToggleButton);
    call(m_hooks.startASR);
    call(m_hooks.debounceTranslation);
    // Recognition runs on; the operator learns why nothing gets translated.
    if (m_hooks.translatorUnavailable)
        if (const std::string why = m_hooks.translatorUnavailable(); !why.empty())
            call(m_hooks.showLightInformation, std::string("翻译服务不可用"), why);
}

void StartStop::stopTranslation()
{
    call(m_hooks.stopASR);
    updateStartStopButtons();
}

void StartStop::updateStartStopButtons()
{
    const bool on = running();
    call(m_hooks.setStartStopEnabled, !on, on);
}

bool StartStop::isTranslating() const
{
    // The targets are read first, always, so the answer is taken under the
    // same languages read lock as the speaker language.
    const bool haveTargets = !m_languages.targetsForSource(m_languages.sourceLanguage()).empty();
    return running() && m_languages.translationEnabled() && haveTargets;
}

void StartStop::clearSelectedTargetLanguages()
{
    // The set is replaced under the write lock alone; saving, labels and the
    // window operation follow without it.
    m_languages.replaceSelection({});
    m_languages.ensureSourceInTargets();
    m_languages.saveTargetLanguages(m_prefs);
    call(m_hooks.refreshSelectedTargetsLabel);
    call(m_hooks.setSourceWindowTitle);
    call(m_hooks.runWindowOpAndWait, std::string("sync_language_windows:clear_selected_translation_languages"));
    call(m_hooks.debounceTranslation);
}

void StartStop::clearInputHistory()
{
    call(m_hooks.clearSourceEntry);
    call(m_hooks.clearSourceDisplays);
    call(m_hooks.resetCommittedInterimLength);
    call(m_hooks.forceClearTranslation);
    call(m_hooks.clearRecognizedText);
    if (running()) {
        call(m_hooks.restartASR, true);
        call(m_hooks.setStatus, std::string("状态：已清空历史录入，等待新的语音输入"));
        return;
    }
    call(m_hooks.clearLastInterim);
    call(m_hooks.resetASRLiveState);
    call(m_hooks.setStatus, std::string("状态：已清空历史录入"));
}

} // namespace ui
