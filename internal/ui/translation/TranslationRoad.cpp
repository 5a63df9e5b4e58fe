#include "internal/ui/translation/TranslationRoad.h"

#include "internal/ui/subtitles/DisplayMode.h"

namespace ui {

TranslationRoad::TranslationRoad(core::Clock& clock_, TranslationRoadSeams seams_, translate::RuntimeConfig config,
    TranslatorFactory factory)
    : clock(clock_)
    , seams(std::move(seams_))
    , scheduler(clock_, [this](TranslationState s) { dispatch.showTranslationState(s); })
    , provider(std::move(config), std::move(factory))
    , statuses(clock_)
    , targets(TargetTranslation::Deps {
          .clock = &clock_,
          .languages = &languages,
          .provider = &provider,
          .stats = &stats,
          .protection = seams.protection,
          .glossary = seams.glossary,
          .scheduler = &scheduler,
          .history = seams.history,
      })
    , dispatch(TranslationDispatch::Deps {
          .clock = &clock_,
          .ui = seams.ui,
          .scheduler = &scheduler,
          .trigger = nullptr,
          .languages = &languages,
          .targets = &targets,
          .statuses = &statuses,
          .stats = &stats,
          .samples = &samples,
          .cueStore = seams.cueStore,
          .protection = seams.protection,
          .displays = seams.displays,
          .voice = seams.voice,
          .windowOps = seams.windowOps,
          .sourceText = seams.sourceText,
          .script = seams.script,
          .labels = seams.labels,
          .diag = seams.diag,
      })
    , trigger(clock_, dispatch.triggerCallback())
{
    dispatch.setTrigger(&trigger);
    if (seams.displays)
        configureTranslationTriggerForDisplayMode(&trigger, seams.displays->displayMode());
}

} // namespace ui
