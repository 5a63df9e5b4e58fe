/*
 * Brings the recognition engines and the translator onto one DashScope region after the engines
 * are built. The region is first decided from the available sources, then the Qwen settings are
 * moved to it, then the translator's sections. Each settings file is written only when the region
 * on its side differs. A failed save or reload is logged and does not stop the settling, so the
 * region still holds in memory.
 */
#include "internal/ui/live/RegionSettling.h"

#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/RuntimeConfig.h"

namespace ui {

void settleRegion(const ASREngineSetupParts& env, const RegionSettlingParts& translation, ASREngineSetup& out)
{
    if (env.prefs) {
        // Trimmed, so a preference of blanks counts as no choice. A real one overrides the region
        // the engine setup brought; the later steps only fill an empty one.
        const std::string saved(core::trimSpace(env.prefs->StringWithFallback(prefDashScopeRegion, "")));
        if (!saved.empty())
            out.region = dashscope::NormalizeRegion(saved);
    }
    if (out.region.empty() && translation.translator)
        out.region = translate::DashScopeRegion(translation.translator->config());
    if (out.region.empty())
        out.region = dashscope::NormalizeRegion("");

    // Matching settings are left alone, which avoids a file write on each ordinary start.
    if (out.qwen && out.qwenConfig && out.qwenConfig->CurrentRegion() != out.region) {
        out.qwenConfig->region = out.region;
        const auto& regions = env.regions ? *env.regions : dashscope::builtinRegionSettings();
        // The workspace comes before the base URL, which is built from it.
        out.qwenConfig->workspaceID = dashscope::DefaultWorkspaceID(regions, out.region);
        out.qwenConfig->baseURL = dashscope::ASRBaseURLForWorkspace(regions, out.region, out.qwenConfig->workspaceID);
        out.qwen->UpdateRegion(out.region, regions);
        // The save changes just these three fields in what the file holds, so the operator's other
        // Qwen settings survive.
        const asr::QwenRealtimeConfig moved = *out.qwenConfig;
        if (auto saved = asr::SaveQwenRealtimeConfig(env.environment, env.qwenPath, [&moved](asr::QwenRealtimeConfig& c) {
                c.region = moved.region;
                c.workspaceID = moved.workspaceID;
                c.baseURL = moved.baseURL;
            });
            !saved)
            core::logf("[qwen-asr] save config: %v", saved.error());
    }

    if (!translation.translator)
        return;
    const auto& hostsInForce = env.regions ? *env.regions : dashscope::builtinRegionSettings();
    translate::RuntimeConfig cfg = translation.translator->config();
    // This section is moved in memory each time; the file is touched only if the check below finds
    // another region.
    cfg.Qwen35Flash.Region = out.region;
    cfg.Qwen35Flash.Endpoint = dashscope::LLMEndpoint(hostsInForce, out.region);
    bool rebuild = false;
    if (translate::DashScopeRegion(cfg, hostsInForce) != out.region) {
        cfg.DashScope.Region = out.region;
        cfg.DashScope.Endpoint = dashscope::LLMEndpoint(hostsInForce, out.region);
        const auto& hosts = translation.hosts ? *translation.hosts : translate::builtinServiceHosts();
        // Only the region goes onto what the file holds.
        auto change = [&cfg](translate::RuntimeConfig& c) {
            c.DashScope.Region = cfg.DashScope.Region;
            c.DashScope.Endpoint = cfg.DashScope.Endpoint;
            c.Qwen35Flash.Region = cfg.Qwen35Flash.Region;
            c.Qwen35Flash.Endpoint = cfg.Qwen35Flash.Endpoint;
        };
        if (auto saved = translate::SaveConfig(env.environment, translation.configPath, change, hosts); !saved)
            core::logf("[translator] save config: %v", saved.error());
        const std::string provider = translation.translator->providerID();
        // The provider needs rebuilding only if it is one that works from these two sections.
        rebuild = provider == "dashscope" || provider == "qwen35_flash";
    }
    translation.translator->setConfig(cfg);
    // Comes after setConfig, so the provider is rebuilt from the moved settings.
    if (rebuild) {
        if (auto ok = translation.translator->setTranslatorProvider("", env.prefs, env.diag, translation.domainHint); !ok)
            core::logf("[translator] reload after region change: %v", ok.error());
    }
}


ASREngineSetup buildLiveEngines(ASRControl& control, const ASREngineSetupParts& env, const RegionSettlingParts& translation)
{
    // The engines must exist first: settling reads the region they loaded and changes their
    // configuration in place.
    ASREngineSetup out = buildASREngines(control, env);
    settleRegion(env, translation, out);
    return out;
}

} // namespace ui
