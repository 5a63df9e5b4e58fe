#include "internal/ui/shell/ConsoleJoin.h"

#include "internal/asr/EngineAdapters.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "toolkit/MainThread.h"

namespace ui {

std::unique_ptr<TranslationPanel> newShellTranslationPanel(TranslationRoad& road, StringPreferenceStore* prefs,
    UITaskQueue& queue, std::shared_ptr<toolkit::Window> main, TranslationPanelHooks h, IconLoader& icons)
{
    auto panel = std::make_unique<TranslationPanel>(road, prefs, queue, std::move(main), std::move(h), &icons);
    setButtonIcon(*panel->translationToggleButton(), buttonIconWithFallback("emoji_globe_original_style.svg", "mail-send", icons));
    return panel;
}

void placeTranslationPanel(ControlWindow& console, TranslationPanel& panel)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    console.targetLanguageButton = panel.multiSelectButton();
    console.selectedTargetsLine = panel.selectedTargetsLabel();
    console.translationToggle = panel.translationToggleButton();
    console.providerSelect = panel.providerSelect();
}

ConsoleWindows::ConsoleWindows(ConsoleWindowsParts parts)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto& joint = *parts.joint;
    auto& engines = *parts.engines;
    auto control = joint.recognition().control;
    auto& road = joint.translation();
    StatusLine* status = road.seams.labels;

    RecognitionConsoleParts r;
    r.app = parts.app;
    r.parent = parts.main;
    r.queue = road.seams.ui;
    r.diag = parts.diag;
    r.prefs = parts.prefs;
    r.status = status;
    if (engines.qwenConfig) {
        r.records.qwen = std::make_shared<asr::QwenRealtimeConfig>(*engines.qwenConfig);
        r.records.saveQwen = RecognitionSettingsRecords::qwenFileWriter(parts.environment, parts.qwenPath);
    }
    if (engines.dashScopeConfig) {
        r.records.dashScope = std::make_shared<asr::DashScopeInferenceFileConfig>(*engines.dashScopeConfig);
        r.records.saveDashScope = RecognitionSettingsRecords::dashScopeFileWriter(parts.environment, parts.dashScopePath);
    }
    if (engines.qwen)
        r.qwen = qwenSettingsEngineFor(engines.qwen);
    if (engines.dashScope)
        r.dashScope = dashScopeSettingsEngineFor(engines.dashScope);
    r.bystanderMode = joint.recognition().bystanderMode;
    r.engineID = [control] { return control->engineID(); };
    r.asrRunning = [control] { return control->asrRunning(); };
    r.restartASR = [control](bool restart) { control->restartASR(restart); };
    // The session loop reads the context settings from the engine as set
    // on the control, so a save sets it again with the saved values.
    r.dashScopeSaved = [control, engine = engines.dashScope](const asr::DashScopeInferenceFileConfig& cfg) {
        if (engine)
            control->setDashScopeEngine(std::make_shared<asr::DashScopeInferenceEngineAdapter>(engine),
                { cfg.contextEnabled, cfg.contextMaxSentences });
    };
    r.speakerLanguage = [&road] { return road.languages.sourceLanguage(); };
    r.meeting = parts.meeting;
    r.sync = parts.sync;
    m_recognition = std::make_shared<RecognitionConsole>(std::move(r));

    WordFilterConsoleParts w;
    w.app = parts.app;
    w.parent = parts.main;
    w.queue = road.seams.ui;
    w.lists = parts.protection;
    w.prefs = parts.prefs;
    w.status = status;
    // The speaker text again, then every language display from its text.
    w.refreshTranslationDisplays = [&road] {
        auto* displays = road.seams.displays;
        if (!displays)
            return;
        displays->updateSourceDisplay();
        for (const auto& language : displays->displayLanguages())
            displays->refreshLanguageWindowContent(language);
    };
    w.sync = parts.sync;
    m_wordFilters = std::make_unique<WordFilterConsole>(std::move(w));
}

ConsoleWindows::~ConsoleWindows()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    closeWindows();
}

void ConsoleWindows::closeWindows()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_recognition->asrConfigWindows().closeWindow();
    m_recognition->hotwordWindows().closeWindow();
    m_wordFilters->sensitiveWordsWindows().closeWindow();
    m_wordFilters->replacementRulesWindows().closeWindow();
}

void ConsoleWindows::fillOpeners(ConsoleWindowOpeners& o)
{
    auto fill = [](std::function<void()>& slot, std::function<void()> fn) {
        if (!slot)
            slot = std::move(fn);
    };
    auto* rc = m_recognition.get();
    auto* wf = m_wordFilters.get();
    fill(o.openASRRecognitionConfig, [rc] { rc->openASRRecognitionConfig(); });
    fill(o.openHotwordConfig, [rc] { rc->openHotwordConfig(); });
    fill(o.openSensitiveWordsWindow, [wf] { wf->openSensitiveWordsWindow(); });
    fill(o.openReplacementRulesWindow, [wf] { wf->openReplacementRulesWindow(); });
}

} // namespace ui
