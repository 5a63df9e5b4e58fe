#pragma once

#include "internal/ui/runtime/DiagnosticsTicker.h"

// The translation road as the diagnostics ticker reads it: its counters, its
// first-display samples and, on the UI thread, its per-language status line.
namespace ui {

class TranslationRoad;

// The translation sources of the ticker's port; a subclass adds the rest.
// The road must outlive the port.
class TranslationRoadDiagnostics : public DiagnosticsPort {
public:
    explicit TranslationRoadDiagnostics(TranslationRoad& road)
        : m_road(road)
    {
    }
    TranslationFigures translation() const override;
    std::vector<std::uint64_t> firstDisplayCosts(core::Duration span) const override;
    std::string targetStatusText() const override;

private:
    TranslationRoad& m_road;
};

} // namespace ui
