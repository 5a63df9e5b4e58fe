#pragma once

#include <string>

#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/translation/TranslatorProvider.h"

namespace ui {

// Why no translator is installed, in the operator's words: the provider and
// the cause, after one more attempt to build it; empty when one is (or now
// is) installed. The provider's own reason goes to the logs. UI thread.
std::string translatorUnavailableReason(TranslatorProviderState& provider, StringPreferenceStore* prefs,
    const DiagLoggerPtr& diag);

} // namespace ui
