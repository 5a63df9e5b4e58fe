/*
 * Builds the translation panel, puts its widgets into the control window, and creates the
 * recognition and word-filter consoles from the shell's parts. ConsoleWindows copies the engine
 * settings into records, wraps the engines for the settings windows, and passes a
 * ControlForConsole through which those windows reach the recognition control and the speaker
 * language. Both consoles share the parent window, the road's task queue and its status line. They
 * keep using the road after construction, so the joint has to outlive them.
 */
#include "internal/ui/shell/ConsoleJoin.h"

#include "internal/asr/EngineAdapters.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "toolkit/MainThread.h"

namespace ui {

std::unique_ptr<TranslationPanel> newShellTranslationPanel(TranslationRoad& road, StringPreferenceStore* prefs,
    UITaskQueue& queue, std::shared_ptr<toolkit::Window> main, TranslationPanelPort* neighbours, IconLoader& icons)
{
    auto panel = std::make_unique<TranslationPanel>(road, prefs, queue, std::move(main), neighbours, &icons);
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

namespace {

// Recognition control and the speaker language as the recognition buttons'
// windows reach them.
class ControlForConsole final : public RecognitionConsolePort {
public:
    ControlForConsole(std::shared_ptr<ASRControl> control, std::shared_ptr<asr::DashScopeInferenceEngine> dashScope,
        TranslationRoad& road)
        : m_control(std::move(control))
        , m_dashScope(std::move(dashScope))
        , m_road(road)
    {
    }
    std::string engineID() const override { return m_control->engineID(); }
    bool asrRunning() const override { return m_control->asrRunning(); }
    void restartASR(bool restart) override { m_control->restartASR(restart); }
    // The session loop reads the context settings from the engine as set
    // on the control, so a save sets it again with the saved values.
    void dashScopeSaved(const asr::DashScopeInferenceFileConfig& cfg) override
    {
        // The same engine goes into a new adapter, with the context settings beside it: a save
        // with context on and 8 sentences hands over { true, 8 }. Without a DashScope engine there
        // is nothing to set again.
        if (m_dashScope)
            m_control->setDashScopeEngine(std::make_shared<asr::DashScopeInferenceEngineAdapter>(m_dashScope),
                { cfg.contextEnabled, cfg.contextMaxSentences });
    }
    // Read from the road at each call, so a window sees the current speaker language and not the
    // one at construction.
    std::string speakerLanguage() const override { return m_road.languages.sourceLanguage(); }

private:
    std::shared_ptr<ASRControl> m_control;
    std::shared_ptr<asr::DashScopeInferenceEngine> m_dashScope;
    TranslationRoad& m_road;
};

} // namespace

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
    // The records are copies, so an edit in a settings window does not touch the configuration
    // held by the engine setup. An engine without a configuration leaves its record null.
    if (engines.qwenConfig)
        r.records.qwen = std::make_shared<asr::QwenRealtimeConfig>(*engines.qwenConfig);
    if (engines.dashScopeConfig)
        r.records.dashScope = std::make_shared<asr::DashScopeInferenceFileConfig>(*engines.dashScopeConfig);
    // A record is written only while it exists.
    r.records.files = RecognitionSettingsRecords::userFiles(parts.environment, parts.qwenPath, parts.dashScopePath);
    if (engines.qwen)
        r.qwen = qwenSettingsEngineFor(engines.qwen);
    if (engines.dashScope)
        r.dashScope = dashScopeSettingsEngineFor(engines.dashScope);
    r.bystanderMode = joint.recognition().bystanderMode;
    // Shares ownership of the control and the engine but holds the road only by reference.
    r.recognition = std::make_shared<ControlForConsole>(control, engines.dashScope, road);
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
        // Looked up when the word lists change, not when the console is built, so displays set on
        // the road later are still found. Null means there is nothing to refresh.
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
    // Runs before the members are released. m_recognition is shared, so dropping it here need not
    // destroy it; its windows are therefore closed explicitly.
    TOOLKIT_ASSERT_MAIN_THREAD();
    closeWindows();
}

void ConsoleWindows::closeWindows()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Reaches the windows through both consoles, so it needs them alive. It can run twice, once at
    // the quit and again from the destructor.
    m_recognition->asrConfigWindows().closeWindow();
    m_recognition->hotwordWindows().closeWindow();
    m_wordFilters->sensitiveWordsWindows().closeWindow();
    m_wordFilters->replacementRulesWindows().closeWindow();
}

} // namespace ui
