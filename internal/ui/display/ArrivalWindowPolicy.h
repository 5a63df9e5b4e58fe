#pragma once

#include <string>

#include "internal/ui/translation/TranslationSeams.h"

// Today's answer to "a translation arrived, what does its window do": a
// language window not yet shown is shown once (as a window operation) while
// the projection is visible, unless single-window mode is on or the window
// was hidden; a shown one refreshes its options. The display side hands it
// to the translation road as the road's subtitle window sink. UI thread.
namespace ui {

class ArrivalWindowPolicy final : public SubtitleWindowPort {
public:
    ArrivalWindowPolicy(TranslationDisplayPort* displays, WindowOpPort* windowOps)
        : m_displays(displays)
        , m_windowOps(windowOps)
    {
    }

    void translationArrived(const std::string& language) override;

private:
    TranslationDisplayPort* m_displays;
    WindowOpPort* m_windowOps;
};

} // namespace ui
