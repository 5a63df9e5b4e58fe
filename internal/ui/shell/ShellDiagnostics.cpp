#include "internal/ui/shell/ShellDiagnostics.h"

#include <memory>
#include <utility>

#include "internal/ui/live/DiagnosticsFeeds.h"
#include "internal/ui/runtime/ActionInstrument.h"
#include "internal/ui/shell/ControlWindow.h"

namespace ui {

DiagnosticsSources shellDiagnosticsSources(UITaskQueue& queue, TranslationRoad& road, const DisplayDiagnostics& display,
    std::function<void(const std::string&)> setLabel)
{
    DiagnosticsSources s;
    s.queue = &queue;
    feedTranslationRoad(s, road);
    s.audience = display.audience;
    s.sentenceEnd = display.sentenceEndLatency ? display.sentenceEndLatency() : nullptr;
    s.preview = display.previewLatency ? display.previewLatency() : nullptr;
    // Memory stays empty: the ticker reads the process's own.
    s.setLabel = std::move(setLabel);
    return s;
}

void instrumentConsole(ControlWindow& c, const DiagLoggerPtr& logger, const core::Clock& clock)
{
    // By the names the lines carry, in the order of instrumentedButtonNames;
    // null where the console creates no such control, which is skipped.
    const std::shared_ptr<toolkit::Button> buttons[] = {
        c.projectionToggle.Button,
        c.resetOverlayButton,
        c.savePositionsButton,
        c.backgroundWindowButton,
        c.topMostButton,
        c.transparencyButton,
        c.chooseBackgroundButton,
        c.clearBackgroundButton,
        c.recognitionToggle.Button,
        c.translationToggle,
        c.captureButton.Button,
        c.targetLanguageButton,
        c.switchRecognitionLanguageButton,
        c.asrConfigButton,
        c.hotwordButton,
        c.meetingSceneButton,
        c.meetingAIButton,
        c.speechScriptButton,
        nullptr,
        c.sensitiveWordsButton,
        c.replacementRulesButton,
        nullptr,
        c.clearInputButton,
        c.accountButton,
        c.displayStyleButton,
    };
    static_assert(std::size(buttons) == std::size(instrumentedButtonNames));
    for (std::size_t i = 0; i < std::size(buttons); ++i)
        instrumentButton(logger, clock, instrumentedButtonNames[i], buttons[i].get());

    const std::shared_ptr<toolkit::Select> selects[] = {
        c.engineSelect,
        c.sentenceCutSelect,
        c.regionSelect,
        c.sourceLanguageSelect,
    };
    static_assert(std::size(selects) == std::size(instrumentedSelectNames));
    for (std::size_t i = 0; i < std::size(selects); ++i)
        instrumentSelect(logger, clock, instrumentedSelectNames[i], selects[i].get());
}

} // namespace ui
