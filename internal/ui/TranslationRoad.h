#pragma once

#include "internal/core/Clock.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/DiagLog.h"
#include "internal/ui/LanguageState.h"
#include "internal/ui/TargetStatus.h"
#include "internal/ui/TargetTranslation.h"
#include "internal/ui/TranslationDispatch.h"
#include "internal/ui/TranslationPipelineTypes.h"
#include "internal/ui/TranslationScheduler.h"
#include "internal/ui/TranslationSeams.h"
#include "internal/ui/TranslationTrigger.h"
#include "internal/ui/TranslatorProvider.h"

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
    UITaskQueue* ui = nullptr; // null: the process's queue
    ProjCueStore* cueStore = nullptr;
    const translate::ProtectionLists* protection = nullptr;
    sentenceGlossaryFn glossary;
    translationDisplaySide* displays = nullptr;
    voiceOutputSink* voice = nullptr;
    windowOpSink* windowOps = nullptr;
    sourceTextSide* sourceText = nullptr;
    scriptModeSide* script = nullptr;
    translationHistorySink* history = nullptr;
    translationStatusLabels* labels = nullptr;
    DiagLoggerPtr diag;
};

class TranslationRoad {
public:
    TranslationRoad(core::Clock& clock, TranslationRoadSeams seams, translate::RuntimeConfig config = {},
        translatorFactory factory = translatorFactory::standard());
    TranslationRoad(const TranslationRoad&) = delete;
    TranslationRoad& operator=(const TranslationRoad&) = delete;

    core::Clock& clock;
    TranslationRoadSeams seams;
    translationStats stats;
    firstTargetDisplaySamples samples;
    TranslationScheduler scheduler;
    LanguageState languages;
    TranslatorProviderState provider;
    targetStatusBoard statuses;
    TargetTranslation targets;
    TranslationDispatch dispatch;
    TranslationTrigger trigger;
};

} // namespace ui
