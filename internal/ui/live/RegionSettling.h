#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/translate/Endpoints.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/ui/translation/TranslatorProvider.h"

// The DashScope region is shared by recognition and translation: whichever
// side knows it first decides, and the other side is moved to it. UI thread.
namespace ui {

inline constexpr std::string_view prefDashScopeRegion = "ui.dashscope_region";

// The translation side of the settling; no translator leaves translation alone.
struct RegionSettlingParts {
    TranslatorProviderState* translator = nullptr;
    std::function<std::string()> domainHint;
    // Where the translator's settings live (blank: the default file), and
    // the hosts in force, which tell a built-in endpoint from the operator's
    // own when the file is written (null: the built-in hosts).
    std::string configPath;
    const translate::ServiceHosts* hosts = nullptr;
};

// The current region: the saved choice, else the Qwen settings', else the
// translator's, else the default. The Qwen settings and the translator's
// DashScope sections are moved to it (and saved when they change).
void settleRegion(const ASREngineSetupParts& env, const RegionSettlingParts& translation, ASREngineSetup& out);

// The recognition engines built from their settings files, then the region
// settled between the two roads.
ASREngineSetup buildLiveEngines(ASRControl& control, const ASREngineSetupParts& env, const RegionSettlingParts& translation);

} // namespace ui
