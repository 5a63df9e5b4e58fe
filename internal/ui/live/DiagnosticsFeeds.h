#pragma once

#include "internal/ui/runtime/DiagnosticsTicker.h"

// The translation road as the diagnostics ticker reads it: its counters, its
// first-display samples and, on the UI thread, its per-language status line.
namespace ui {

class TranslationRoad;

// Fills the translation, first-display and target-status sources of `s`;
// the road must outlive the ticker.
void feedTranslationRoad(DiagnosticsSources& s, TranslationRoad& road);

} // namespace ui
