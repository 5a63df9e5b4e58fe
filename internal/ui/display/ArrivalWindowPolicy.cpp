/*
 * Decides, when a translation arrives, whether its language window is queued to be shown or only
 * has its options refreshed. Languages without a window are ignored.
 */
#include "internal/ui/display/ArrivalWindowPolicy.h"

#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

void ArrivalWindowPolicy::translationArrived(const std::string& language)
{
    TranslationDisplayPort* d = m_displays;
    if (!d || !d->hasLanguageWindow(language))
        return;
    const bool single = d->singleWindowEnabled();
    const bool hidden = d->languageWindowHidden(language);
    if (!d->languageWindowShown(language) && d->projectionVisible() && !single && !hidden) {
        // Marked before the operation runs, so a second arrival does not queue another show.
        d->markLanguageWindowShown(language);
        if (m_windowOps) {
            m_windowOps->Enqueue(std::string(windowOpTranslationArrivalShowPrefix) + language,
                [d, language] { d->showTranslationWindowOnArrival(language); });
        }
    } else if (!single && !hidden) {
        // Also reached by a window not yet shown while the projection is not visible.
        d->refreshWindowOptions(language);
    }
}

} // namespace ui
