/*
 * Turns the operator's actions into changes of the translation settings and then brings the
 * pipeline, the displays and the controls into line with them. loadAtStart restores the languages
 * and installs a provider; after that the toggle, the language picker and the provider drop-down
 * each change the shared TranslationRoad first and refresh what depends on it afterwards. A null
 * preference store is tolerated and means that changes aren't saved here.
 */
#include "internal/ui/translation/TranslationControls.h"

#include "internal/core/Strings.h"
#include "internal/ui/translation/TargetTranslation.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

TranslationControls::TranslationControls(TranslationRoad& road, TranslationControlsPort& side, StringPreferenceStore* prefs)
    : m_road(road)
    , m_side(side)
    , m_prefs(prefs)
{
}

core::Result<std::string> TranslationControls::loadAtStart(const core::Environment& env, std::string_view configPath,
    const translate::ServiceHosts& hosts)
{
    // Done before the configuration is read, so the language selection is restored even when
    // loading the configuration fails and this returns early.
    m_road.languages.load(m_prefs);

    auto config = translate::LoadConfig(env, configPath, hosts);
    if (!config)
        return std::unexpected(config.error());
    return installAtStart(std::move(*config));
}

std::string TranslationControls::installAtStart(translate::RuntimeConfig loaded)
{
    auto config = &loaded;
    // The provider state gets the configuration before a provider is chosen from it.
    m_road.provider.setConfig(*config);

    // The operator's stored choice wins; the configured provider is used only when that choice is
    // missing or blank.
    std::string wanted = m_prefs ? std::string(core::trimSpace(m_prefs->StringWithFallback(prefTranslatorProvider, ""))) : std::string();
    if (wanted.empty())
        wanted = std::string(core::trimSpace(config->Provider));
    auto installed = m_road.provider.setTranslatorProvider(wanted, m_prefs, m_road.seams.diag,
        [this] { return m_side.meetingTranslationHint(); });

    // A provider that can't be installed doesn't stop the start: the failure goes into the status
    // text, which is both shown and returned.
    std::string status = "状态：等待输入";
    if (!installed)
        status = "状态：翻译配置加载失败 - " + installed.error().message();
    if (m_road.seams.labels)
        m_road.seams.labels->setStatusText(status);
    return status;
}

bool TranslationControls::isTranslating() const
{
    // All three must hold: recognition runs, the switch is on, and the current speaker has at
    // least one target.
    return m_side.recognitionRunning() && m_road.languages.translationEnabled()
        && !m_road.languages.targetsForSource(m_road.languages.sourceLanguage()).empty();
}

void TranslationControls::refreshTranslationToggleButton()
{
    const bool on = m_road.languages.translationEnabled();
    m_side.setTranslationToggle(on ? "翻译：开启" : "翻译：关闭", on);
}

void TranslationControls::toggleTranslation()
{
    if (m_road.languages.translationEnabled()) {
        // The switch goes off before the pipeline is cancelled, because each target's task reads
        // it when it starts; a task that slips in meanwhile then ends with the fixed text instead
        // of a translator call.
        m_road.languages.setTranslationEnabled(false);
        if (m_prefs)
            m_prefs->SetBool(prefTranslateEnabled, false);
        refreshTranslationToggleButton();
        // The cancel resets every display (and drops display updates still
        // queued), so the notice goes up after it and stays visible.
        m_road.dispatch.cancelTranslationPipeline(true, false, true, "translate_disabled");
        if (m_road.seams.displays) {
            for (const auto& lang : m_road.seams.displays->displayLanguages())
                m_road.seams.displays->showProjectionTranslationImmediate(lang, std::string(targetTextDisabled));
        }
        return;
    }
    m_road.languages.setTranslationEnabled(true);
    if (m_prefs)
        m_prefs->SetBool(prefTranslateEnabled, true);
    refreshTranslationToggleButton();
    // Requests a translation again, so switching on doesn't have to wait for new input.
    m_road.dispatch.debounceTranslation();
}

void TranslationControls::refreshSelectedTargetsLabel()
{
    m_side.setSelectedTargetsLabel(m_road.languages.selectedTargetsLabelText());
    m_side.refreshHideTranslationButton();
}

void TranslationControls::applyTargetLanguageSelection(const std::set<std::string>& labels)
{
    // Speaker and running state are read before the selection is replaced, since isTranslating
    // depends on the selection; read afterwards, it would be false exactly when the last target
    // was removed, and the stop below would never run.
    const std::string speaker = m_road.languages.sourceLanguage();
    const bool wasTranslating = isTranslating();

    m_road.languages.replaceSelection(labels);

    if (TranslationDisplayPort* d = m_road.seams.displays) {
        // Walks the whole target list, not just the new selection, so displays and windows of
        // deselected languages are refreshed too.
        for (const auto& entry : m_road.languages.targetList()) {
            if (d->hasDisplay(entry))
                d->applyLanguageDisplayFont(entry);
            if (d->hasLanguageWindow(entry))
                d->refreshLanguageWindowContent(entry);
        }
    }
    m_road.languages.saveTargetLanguages(m_prefs);

    refreshSelectedTargetsLabel();
    m_side.refreshVoiceOutputPanel();
    m_side.setSourceWindowTitle();

    // Captures only this and no local variable, so it doesn't depend on this call's stack.
    auto resync = [this] {
        m_side.syncLanguageWindows();
        m_road.dispatch.forgetLastRequestSignature();
    };
    if (m_road.seams.windowOps)
        (void)m_road.seams.windowOps->Do(std::string(windowOpSyncLanguageWindowsTargetConfirm), resync);
    else
        resync();

    m_road.dispatch.debounceTranslation();

    // Stops recognition only if this change took away the last target; confirming an empty
    // selection while nothing was being translated shows no notice.
    if (wasTranslating && m_road.languages.targetsForSource(speaker).empty()) {
        m_side.stopASR();
        m_side.updateStartStopButtons();
        m_side.showLightInformation("翻译已停止", "已取消所有翻译目标语言，翻译已自动停止。");
    }
}

void TranslationControls::toggleTargetLanguagePicker() { m_picker.toggle(m_road.languages); }

void TranslationControls::confirmTargetLanguagePicker()
{
    if (!m_picker.isOpen())
        return;
    // A copy, so the set being applied can't change if something called along the way touches the
    // picker; close clears the working set only after the selection is in place.
    const auto chosen = m_picker.workingSet();
    applyTargetLanguageSelection(chosen);
    m_picker.close();
}

void TranslationControls::onTranslatorProviderSelected(const std::string& label)
{
    const std::string id = translatorProviderIDForLabel(label);
    const std::string current = m_road.provider.providerID();
    // An unknown label or the provider already in use ends here, without a switch or a status
    // message.
    if (id.empty() || id == current)
        return;
    diagPrintf(m_road.seams.diag, "translator_switch_requested label=%q provider=%q current=%q", label, id, current);
    auto done = m_road.provider.setTranslatorProvider(id, m_prefs, m_road.seams.diag,
        [this] { return m_side.meetingTranslationHint(); });
    // The status text carries the reason, and the drop-down, which already shows the new label, is
    // set back from the provider state.
    if (!done) {
        diagPrintf(m_road.seams.diag, "translator_switch_failed provider=%q err=%q", id, done.error().message());
        if (m_road.seams.labels)
            m_road.seams.labels->setStatusText("状态：切换翻译 API 失败 - " + done.error().message());
        // Back to the provider still in use, when the drop-down lists it.
        const auto options = providerOptionsFor(m_road.provider);
        if (!options.selected.empty())
            m_side.setProviderOptions(options.entries, options.selected);
        return;
    }
    if (m_road.seams.labels)
        m_road.seams.labels->setStatusText("状态：翻译 API 已切换为 " + label);
    m_side.updateEngineStatusLabel();
}

void TranslationControls::refreshTranslatorProviderOptions()
{
    const auto options = providerOptionsFor(m_road.provider);
    m_side.setProviderOptions(options.entries, options.selected);
}

} // namespace ui
