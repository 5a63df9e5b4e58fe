#pragma once

#include <functional>

#include "internal/core/Clock.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/translation/LanguageState.h"
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/translation/TargetTranslation.h"
#include "internal/ui/translation/TranslationDispatch.h"
#include "internal/ui/translation/TranslationPipelineTypes.h"
#include "internal/ui/translation/TranslationScheduler.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/translation/TranslationTrigger.h"
#include "internal/ui/translation/TranslatorProvider.h"

// The translation road as the shell builds it once at start-up: scheduler,
// language and provider state, per-target translation, dispatch and trigger,
// wired to each other and to the neighbours given as seams. Everything lives
// until shutdown; members are destroyed in reverse order, so the trigger
// stops first and the dispatch waits for its running request before the
// parts it uses go. UI tasks still queued refer to the road: stop the UI
// queue before the road is destroyed.
namespace ui {

class ProjCueStore;
class UITaskQueue;

struct TranslationRoadSeams {
    UITaskQueue* ui = nullptr; // required: the queue whose pump thread is the UI thread
    // Required: the bounded pool for the trigger, request and per-target
    // tasks (the application context's, or a test's inline one).
    core::TaskRunner* tasks = nullptr;
    ProjCueStore* cueStore = nullptr;
    const translate::ProtectionLists* protection = nullptr;
    SentenceGlossaryFn glossary;
    TranslationDisplayPort* displays = nullptr;
    VoiceOutputPort* voice = nullptr;
    // The target picker's window resync runs as a window operation.
    WindowOpPort* windowOps = nullptr;
    SourceTextPort* sourceText = nullptr;
    // What a language's window does when its text arrives is the display
    // side's policy; null: the road only feeds the displays.
    SubtitleWindowPort* subtitleWindows = nullptr;
    ScriptModePort* script = nullptr;
    TranslationHistoryPort* history = nullptr;
    TranslationStatusLabels* labels = nullptr;
    // The display modes' profiles; null: the built-in ones.
    const DisplayProfiles* profiles = nullptr;
    DiagLoggerPtr diag;
    // The owner of the utterance reset (the live joint); absent: the road
    // resets the cue store and the displays it was given.
    std::function<void()> resetUtterances;
};

class TranslationRoad {
public:
    TranslationRoad(core::Clock& clock, TranslationRoadSeams seams, translate::RuntimeConfig config = {},
        TranslatorFactoryPtr factory = TranslatorFactory::standard());
    TranslationRoad(const TranslationRoad&) = delete;
    TranslationRoad& operator=(const TranslationRoad&) = delete;

    core::Clock& clock;
    TranslationRoadSeams seams;
    TranslationStats stats;
    FirstTargetDisplaySamples samples;
    TranslationScheduler scheduler;
    LanguageState languages;
    TranslatorProviderState provider;
    TargetStatusBoard statuses;
    TargetTranslation targets;
    TranslationDispatch dispatch;
    TranslationTrigger trigger;
};

} // namespace ui
