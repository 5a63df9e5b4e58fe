/*
 * Builds the parts of the translation road and connects them by pointers to one another and to the
 * given seams. Members are initialized in the order the class declares them, so a part that others
 * read while being built must be declared before them. The dispatch and the trigger need each
 * other, which is why their link is completed in the constructor body.
 */
#include "internal/ui/translation/TranslationRoad.h"

#include "internal/ui/subtitles/DisplayMode.h"

namespace ui {

// The initializers read the member seams, since seams_ has been moved from by then. The
// scheduler's callback names dispatch before it is built; this works because it runs only on a
// state change, not during construction.
TranslationRoad::TranslationRoad(core::Clock& clock_, TranslationRoadSeams seams_, translate::RuntimeConfig config,
    TranslatorFactoryPtr factory)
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
          .tasks = seams.tasks,
      })
    , dispatch(TranslationDispatch::Parts {
          .clock = &clock_,
          .ui = seams.ui,
          .tasks = seams.tasks,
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
          .sourceText = seams.sourceText,
          .subtitleWindows = seams.subtitleWindows,
          .script = seams.script,
          .labels = seams.labels,
          .diag = seams.diag,
          .resetUtterances = seams.resetUtterances,
      })
    , trigger(clock_, dispatch.triggerCallback(), *seams.tasks)
{
    // The dispatch was built with a null trigger because the trigger needs the dispatch's callback
    // first. The link must be set before the road is used.
    dispatch.setTrigger(&trigger);
    if (seams.displays)
        configureTranslationTriggerForDisplayMode(&trigger,
            seams.profiles ? *seams.profiles : builtinDisplayProfiles(), seams.displays->displayMode());
}

} // namespace ui
