// The engine choice side of ASRControl: the engine select, the sentence-cut
// select, the labels and the automatic switch to Azure Speech and back.
#include "internal/ui/recognition/ASRControl.h"

#include <algorithm>
#include <utility>

#include "internal/core/Strings.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

// Call this after the engines are set, because the start id and the options come from whichever
// engines exist. The saved engine preference counts only when both Azure and Qwen are present;
// otherwise the single one present is used, or asrEngineNone. The change handlers are installed
// last, and the selections before that are made quietly, so building never runs an engine choice.
void ASRControl::buildEngineSelects(ASRSelectSeam* engineSelect, ASRSelectSeam* sentenceCutSelect)
{
    m_engineSelect = engineSelect;
    m_sentenceCutSelect = sentenceCutSelect;

    std::string start;
    if (m_azure && m_qwen)
        start = m_prefs ? m_prefs->StringWithFallback(prefASREngine, asrEngineQwen) : std::string(asrEngineQwen);
    else if (m_azure)
        start = asrEngineAzure;
    else
        start = m_qwen ? asrEngineQwen : asrEngineNone;
    setEngineID(start);

    // The order matters, since the first entry is the fallback selection below. The two DashScope
    // labels share one engine object and differ only in the model set on it.
    std::vector<std::string> options;
    if (m_azure)
        options.emplace_back(asrLabelAzure);
    if (m_qwen)
        options.emplace_back(asrLabelQwen);
    if (m_dashScope) {
        options.emplace_back(asrLabelQwenAudio3);
        options.emplace_back(asrLabelFunASR);
    }
    if (m_engineSelect) {
        m_engineSelect->setOptions(options);
    }
    if (!options.empty()) {
        const std::string label = asrEngineIDToLabel(start);
        const bool listed = std::find(options.begin(), options.end(), label) != options.end();
        if (!label.empty() && listed && isASREngineAvailable(start)) {
            if (m_engineSelect)
                m_engineSelect->setSelectedQuietly(label);
        } else {
            // The start id cannot be offered, so the first option wins. With Azure and Qwen
            // present, a saved DashScope id but no DashScope engine, the select shows Azure and
            // the engine id follows it. With DashScope alone, start is asrEngineNone and
            // asrLabelQwenAudio3 is taken.
            if (m_engineSelect)
                m_engineSelect->setSelectedQuietly(options.front());
            if (std::string id = asrEngineLabelToID(options.front()); !id.empty())
                setEngineID(std::move(id));
        }
        const std::string id = engineID();
        if (isDashScopeInferenceEngine(id) && m_dashScope)
            m_dashScope->SetModel(asrEngineModel(id));
        setRecognitionStatus(asrEngineIDToLabel(id) + "：就绪");
    }

    if (m_sentenceCutSelect)
        m_sentenceCutSelect->setOptions({ std::string(sentenceCutVADLabel), std::string(sentenceCutSemanticLabel) });
    syncSentenceCutModeSelect();
    if (m_engineSelect) {
        // The select keeps this handler, so it holds the control weakly: a strong pointer would
        // keep the control alive, and a change arriving after its destruction does nothing.
        std::weak_ptr<ASRControl> weak = weak_from_this();
        m_engineSelect->setChangeHandler([weak](const std::string& label) {
            if (auto self = weak.lock())
                self->applyASREngineChoice(label);
        });
    }
    if (m_sentenceCutSelect) {
        std::weak_ptr<ASRControl> weak = weak_from_this();
        m_sentenceCutSelect->setChangeHandler([weak](const std::string& label) {
            if (auto self = weak.lock())
                self->onSentenceCutModeSelected(label);
        });
    }
}

// Until this call a selection goes through applyASREngineChoice, which never touches a running
// session. From here on it goes through onASREngineSelected, which stops one first.
void ASRControl::attachRecognitionControls()
{
    updateASRToggleCaption();
    if (!m_engineSelect)
        return;
    std::weak_ptr<ASRControl> weak = weak_from_this();
    m_engineSelect->setChangeHandler([weak](const std::string& label) {
        if (auto self = weak.lock())
            self->onASREngineSelected(label);
    });
}

// Callers have already checked that the id is available. The id is set first because the
// sentence-cut select, the status label and the toggle caption below all read engineID().
void ASRControl::chooseEngine(const std::string& id, const std::string& label, bool notice)
{
    setEngineID(id);
    if (isDashScopeInferenceEngine(id) && m_dashScope) {
        m_dashScope->SetModel(asrEngineModel(id));
        if (m_prefs)
            m_prefs->SetString(prefDSModel, asrEngineModel(id));
    }
    setRecognitionStatus(label + "：就绪");
    if (m_prefs)
        m_prefs->SetString(prefASREngine, id);
    if (m_hooks.applyRemoteASRProviderConfig)
        m_hooks.applyRemoteASRProviderConfig(m_hooks.currentRegion ? m_hooks.currentRegion() : std::string(), notice);
    syncSentenceCutModeSelect();
    updateEngineStatusLabel();
    updateASRToggleCaption();
}

void ASRControl::applyASREngineChoice(const std::string& label)
{
    const std::string id = asrEngineLabelToID(label);
    if (id.empty() || !isASREngineAvailable(id))
        return;
    chooseEngine(id, label, false);
}

// Stops a running session but doesn't start a new one; ensureAzureForLanguages does that itself
// after switching. Choosing the current engine again through setSelected also ends up here, and so
// also stops the session.
void ASRControl::onASREngineSelected(const std::string& label)
{
    const std::string id = asrEngineLabelToID(label);
    if (id.empty() || !isASREngineAvailable(id))
        return;
    // Read before the stop, which would otherwise hide that a session was running. The stop comes
    // before chooseEngine so that the session ends while engineID() still names its engine.
    const bool wasRunning = asrRunning();
    if (wasRunning)
        stopASR();
    chooseEngine(id, label, true);
    if (wasRunning)
        setStatus("状态：已切换 ASR 引擎，请重新启动 ASR");
    // Told last, so it follows the ready and switched messages: some configured language needs
    // Azure and the operator has just chosen something else. The switch still stands.
    const std::string notice = azureOnlyLanguageNotice();
    if (!notice.empty() && id != asrEngineAzure) {
        setStatus("状态：" + notice + "；换成 " + label + " 后只识别演讲者语言（" + currentSpeaker()
            + "），其它语言的段落请点「显示下一段」");
    }
}

void ASRControl::onSentenceCutModeSelected(const std::string& label)
{
    if (!m_dashScope)
        return;
    // Any label other than the semantic one counts as VAD. The mode is set on the engine and
    // saved, but a running session is not restarted here, hence the hint in the status.
    const bool semantic = label == sentenceCutSemanticLabel;
    m_dashScope->SetSemanticPunctuation(semantic);
    if (m_prefs)
        m_prefs->SetString(prefDSPunctuationMode, semantic ? "semantic" : "vad");
    std::string status = "状态：已切换为「" + label + "」，若 ASR 正在运行请重启一次生效";
    if (semantic)
        status += "；注意：语义断句要等模型判断句子说完整，连续讲话时可能十几秒才出一句";
    setStatus(status);
}

void ASRControl::syncSentenceCutModeSelect()
{
    if (!m_sentenceCutSelect)
        return;
    const bool semantic = m_dashScope && m_dashScope->SemanticPunctuationEnabled();
    // Quietly, because the handler would save the preference again and overwrite the status line.
    // Without a DashScope engine the select shows VAD and is disabled.
    m_sentenceCutSelect->setSelectedQuietly(std::string(semantic ? sentenceCutSemanticLabel : sentenceCutVADLabel));
    m_sentenceCutSelect->setEnabled(m_dashScope && isDashScopeInferenceEngine(engineID()));
}

void ASRControl::updateASRToggleCaption()
{
    const std::string id = engineID();
    // An unavailable engine falls back to the plain name, giving "启动ASR" when idle.
    const std::string name = isASREngineAvailable(id) ? asrEngineShortLabel(id) : std::string("ASR");
    const bool running = asrRunning();
    if (m_hooks.setToggleButton)
        m_hooks.setToggleButton((running ? "停止" : "启动") + name, running);
    if (m_hooks.updateStartStopButtons)
        m_hooks.updateStartStopButtons();
}

void ASRControl::updateEngineStatusLabel()
{
    if (!m_hooks.setEngineStatusLabel)
        return;
    const std::string id = engineID();
    const std::string regionLabel = m_hooks.currentRegionLabel ? m_hooks.currentRegionLabel() : std::string("新加坡");
    std::string engine;
    if (id == asrEngineAzure && m_azure)
        engine = "Azure Speech (已选择)";
    else if (id == asrEngineQwen && m_qwen)
        engine = "Qwen3-ASR (" + regionLabel + ")";
    else
        engine = m_engineSummary;
    std::string translator = m_hooks.translatorName ? m_hooks.translatorName() : std::string();
    const std::string provider = m_hooks.translatorProvider ? m_hooks.translatorProvider() : std::string();
    if (provider == "dashscope" || provider == "qwen35_flash")
        translator += " (" + regionLabel + ")";
    m_hooks.setEngineStatusLabel("ASR: " + engine + " | Translator: " + translator);
}

// Both checks run before anything is adopted, so a failure leaves the engine and the select as
// they were. An absent hook skips its check.
void ASRControl::enableAzureSpeech(std::string_view key, std::string_view region, std::string_view endpoint)
{
    const std::string k(core::trimSpace(key));
    const std::string r(core::trimSpace(region));
    const std::string e(core::trimSpace(endpoint));
    if (m_hooks.validateAzureSettings) {
        if (auto ok = m_hooks.validateAzureSettings(k, r, e); !ok) {
            diagPrintf(m_diag, "azure_asr_config_invalid err=%v", ok.error());
            return;
        }
    }
    if (m_hooks.resolveAzureSidecarPath) {
        if (auto path = m_hooks.resolveAzureSidecarPath(); !path) {
            diagPrintf(m_diag, "ketterlin_missing err=%v", path.error());
            return;
        }
    }
    std::shared_ptr<asr::AzureEngine> engine;
    if (m_hooks.adoptAzureSettings)
        engine = m_hooks.adoptAzureSettings(k, r, e);
    // An engine that is already set is kept; later calls only hand the new settings to the adopt
    // hook.
    if (!m_azure && engine)
        setAzureEngine(std::move(engine));
    if (m_engineSelect) {
        auto options = m_engineSelect->options();
        if (std::find(options.begin(), options.end(), asrLabelAzure) == options.end()) {
            // Replacing the options could disturb the selection, so it is put back quietly: Azure
            // becomes available without being chosen.
            const std::string selected = m_engineSelect->selected();
            options.emplace_back(asrLabelAzure);
            m_engineSelect->setOptions(options);
            m_engineSelect->setSelectedQuietly(selected);
            m_engineSelect->refresh();
        }
    }
    diagPrintf(m_diag, "azure_asr_enabled region=%q", r);
}

// Returns true only when it changed the engine. A non-empty notice means some language needs
// Azure; an empty one allows an earlier automatic switch to be undone.
bool ASRControl::ensureAzureForLanguages(std::string_view reason)
{
    const std::string notice = azureOnlyLanguageNotice();
    if (!notice.empty()) {
        if (engineID() == asrEngineAzure)
            return false;
        if (!m_azure) {
            diagPrintf(m_diag, "azure_asr_needed_unavailable need=%q reason=%q", notice, reason);
            if (m_hooks.remoteConfigApplied && m_hooks.remoteConfigApplied())
                setStatus("状态：" + notice + "，当前账号还没有开通 Azure 语音识别，请联系客服（现在只识别演讲者语言）");
            return false;
        }
        const bool wasRunning = asrRunning();
        const std::string previous = engineID();
        if (m_engineSelect)
            m_engineSelect->setSelected(std::string(asrLabelAzure));
        else
            onASREngineSelected(std::string(asrLabelAzure));
        // The selection can be refused, as setSelected ignores an unlisted label and the handler
        // ignores an unavailable engine. Only a confirmed switch is remembered for the way back.
        if (engineID() != asrEngineAzure)
            return false;
        m_azureForcedFrom = previous;
        diagPrintf(m_diag, "azure_asr_forced need=%q from=%q reason=%q", notice, previous, reason);
        // The selection handler stopped the session, so it is started again here, before the final
        // status replaces the request to restart by hand.
        if (wasRunning)
            startASR();
        setStatus("状态：" + notice + "，已自动切换到 Azure Speech");
        return true;
    }

    // Only a switch made here is undone: when the operator chose Azure without one, there is no
    // remembered engine and Azure stays.
    if (m_azureForcedFrom.empty() || engineID() != asrEngineAzure)
        return false;
    // Taken and cleared in one step, so the way back is tried once. From Qwen to Azure and back,
    // this yields asrEngineQwen and leaves the memory empty, even if Qwen is no longer available.
    const std::string back = std::exchange(m_azureForcedFrom, std::string());
    const std::string label = asrEngineIDToLabel(back);
    if (label.empty() || !isASREngineAvailable(back))
        return false;
    const bool wasRunning = asrRunning();
    if (m_engineSelect)
        m_engineSelect->setSelected(label);
    else
        onASREngineSelected(label);
    diagPrintf(m_diag, "azure_asr_unforced to=%q reason=%q", back, reason);
    if (wasRunning)
        startASR();
    setStatus("状态：不再需要 Azure 语音识别，已切回 " + label);
    return true;
}

} // namespace ui
