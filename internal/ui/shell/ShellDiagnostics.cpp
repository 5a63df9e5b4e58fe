/*
 * Supplies the diagnostics ticker with its sources and puts the press log on the console's buttons
 * and drop-downs. The port is built on the translation road and works both ways: audience figures
 * are read through it, and the finished text goes back through it to the labels. The sources pair
 * that port with plain pointers to the queue and to the display road's two latency windows.
 * Controls and their log names are matched purely by position in parallel arrays.
 */
#include "internal/ui/shell/ShellDiagnostics.h"

#include <memory>
#include <utility>

#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/live/DiagnosticsFeeds.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/runtime/ActionInstrument.h"
#include "internal/ui/shell/ControlWindow.h"

namespace ui {

namespace {

// Memory is left as it is: the ticker reads the process's own.
class ShellDiagnosticsPort final : public TranslationRoadDiagnostics {
public:
    ShellDiagnosticsPort(TranslationRoad& road, const AudienceDisplayRoad& display, TranslationStatusLabels& labels)
        : TranslationRoadDiagnostics(road)
        , m_display(display)
        , m_labels(labels)
    {
    }
    AudienceFigures audience() const override
    {
        // Taken as one copy, so the three figures come from a single counters() call.
        const auto c = m_display.counters();
        return AudienceFigures { c.previewUpdates, c.finalUpdates, c.noopSkips };
    }
    void setLabel(const std::string& text) override { m_labels.setDiagnosticsText(text); }

private:
    const AudienceDisplayRoad& m_display;
    TranslationStatusLabels& m_labels;
};

} // namespace

DiagnosticsSources shellDiagnosticsSources(UITaskQueue& queue, TranslationRoad& road, const AudienceDisplayRoad& display,
    TranslationStatusLabels& labels)
{
    DiagnosticsSources s;
    s.queue = &queue;
    // Sharing keeps only the port alive; the port itself holds plain references to the display
    // road and the labels.
    s.port = std::make_shared<ShellDiagnosticsPort>(road, display, labels);
    // Addresses of the display road's own objects, not copies, so later readings show through
    // them.
    s.sentenceEnd = &display.sentenceEndLatency();
    s.preview = &display.previewLatency();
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
    // Checks the count only: two swapped entries still compile and log under each other's names.
    // The nulls at indexes 18 and 21 hold their places, keeping sensitiveWordsButton at 19 and
    // clearInputButton at 22.
    static_assert(std::size(buttons) == std::size(instrumentedButtonNames));
    for (std::size_t i = 0; i < std::size(buttons); ++i)
        instrumentButton(logger, clock, instrumentedButtonNames[i], buttons[i].get());

    const std::shared_ptr<toolkit::Select> selects[] = {
        c.engineSelect,
        c.sentenceCutSelect,
        c.regionSelect,
        c.sourceLanguageSelect,
    };
    // Again only the length is checked; engineSelect must stay at index 0 and sourceLanguageSelect
    // at 3 to match their names.
    static_assert(std::size(selects) == std::size(instrumentedSelectNames));
    for (std::size_t i = 0; i < std::size(selects); ++i)
        instrumentSelect(logger, clock, instrumentedSelectNames[i], selects[i].get());
}

} // namespace ui
