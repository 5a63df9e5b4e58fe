/*
 * Builds the speech recognition engines from their settings files and brings recognition and
 * translation onto one DashScope region. buildASREngines runs its steps in a fixed order: the Qwen
 * step is told whether Azure is available, the DashScope step borrows the Qwen hotwords, and
 * settleRegion can fall back on the region that Qwen was configured with. An engine whose config
 * fails to load or is disabled is skipped, and the later steps still run. The Azure hooks keep the
 * shared settings, to validate and adopt credentials and to make further engines.
 */
#include "internal/ui/ASREngineSetup.h"

#include "internal/asr/AzureLanguages.h"
#include "internal/asr/AzureSidecarEngine.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/ASREngineAdapters.h"
#include "internal/ui/ASREngineLabels.h"

namespace ui {

azureSpeechSettings::azureSpeechSettings(std::filesystem::path programDir, platform::ProcessLauncher* launcher)
    : m_programDir(std::move(programDir))
    , m_launcher(launcher)
{
}

std::shared_ptr<asrAzureEngine> azureSpeechSettings::makeEngine(const std::vector<std::string>& locales) const
{
    if (!m_config)
        return nullptr;
    // A copy, so the given locales shape this engine alone; a later call with an empty list gets
    // the stored languages again.
    asr::AzureConfig cfg = *m_config;
    if (!locales.empty())
        cfg.languages = locales;
    return std::make_shared<azureSidecarEngineAdapter>(
        std::make_shared<asr::AzureSidecarEngine>(std::move(cfg), asr::AzureSidecarOptions { m_programDir, m_launcher }));
}

core::Result<asr::AzureConfig> azureSpeechSettings::withCredentials(std::string_view key, std::string_view region,
    std::string_view endpoint) const
{
    // Starts from the stored settings, or from defaults if there are none, so values other than
    // those set below, such as the languages, carry over. The stored settings stay as they are
    // until a caller passes the result to setConfig.
    asr::AzureConfig cfg = m_config.value_or(asr::AzureConfig {});
    cfg.enabled = true;
    cfg.apiKey = std::string(core::trimSpace(key));
    cfg.region = std::string(core::trimSpace(region));
    cfg.endpoint = std::string(core::trimSpace(endpoint));
    TRY(cfg.Validate());
    return cfg;
}

core::Result<std::string> azureSpeechSettings::sidecarPath() const
{
    auto path = m_programDir.empty() ? asr::ResolveAzureSidecarPath() : asr::ResolveAzureSidecarPath(m_programDir);
    if (!path)
        return std::unexpected(path.error());
    return path->string();
}

// Each hook holds a share of the settings, so they live as long as the hooks. An engine made after
// an adoption therefore uses the adopted credentials.
void installAzureHooks(asrControlHooks& hooks, std::shared_ptr<azureSpeechSettings> settings)
{
    hooks.resolveAzureSidecarPath = [settings] { return settings->sidecarPath(); };
    hooks.makeAzureEngine = [settings](const std::vector<std::string>& locales) { return settings->makeEngine(locales); };
    hooks.validateAzureSettings = [settings](std::string_view key, std::string_view region,
                                      std::string_view endpoint) -> core::Result<> {
        // A trial only: the validated config is thrown away and just the error, if there is one,
        // reaches the caller.
        TRY(settings->withCredentials(key, region, endpoint));
        return {};
    };
    hooks.adoptAzureSettings = [settings](std::string_view key, std::string_view region,
                                   std::string_view endpoint) -> std::shared_ptr<asrAzureEngine> {
        auto cfg = settings->withCredentials(key, region, endpoint);
        if (!cfg)
            return nullptr;
        // Stored before makeEngine, which reads the stored settings. Invalid values have returned
        // null above and left the previous settings in force.
        settings->setConfig(std::move(*cfg));
        return settings->makeEngine({});
    };
}

namespace {

// Step 1: Azure, from asr_azure.json.
void buildAzure(ASRControl& control, const asrEngineSetupEnv& env)
{
    auto cfg = asr::LoadAzureConfig(env.azurePath);
    if (!cfg) {
        core::logf("[azure asr] load config: %v", cfg.error());
        return;
    }
    if (auto ok = cfg->Validate(); !ok) {
        core::logf("[azure asr] config invalid: %v", ok.error());
        return;
    }
    if (!env.azure)
        return;
    // Has to precede makeEngine, which returns null while no config is stored.
    env.azure->setConfig(*cfg);
    control.setAzureEngine(env.azure->makeEngine({}));
    control.setAsrEngineSummary("azure-speech-sidecar");
    // A sidecar that is not found changes only the status text and the log; the engine stays set
    // on the control.
    if (auto path = env.azure->sidecarPath(); !path) {
        control.showRecognitionStatus("Azure ASR：sidecar 未编译");
        core::logf("[azure asr] %v", path.error());
    } else {
        control.showRecognitionStatus("Azure ASR：本地 sidecar 就绪");
        core::logf("[azure asr] sidecar=%s", *path);
    }
    control.updateEngineStatusLabel();
}

// Step 2: Qwen realtime, from asr_qwen.json. A load failure is not reported.
void buildQwen(ASRControl& control, const asrEngineSetupEnv& env, asrEngineSetup& out, bool withAzure)
{
    auto cfg = asr::LoadQwenRealtimeConfig(env.qwenPath);
    // Returning here leaves out.qwen null and out.region empty, so the later steps find no
    // hotwords and settleRegion looks elsewhere for a region.
    if (!cfg || !cfg->enabled)
        return;
    out.qwenConfig = *cfg;
    out.qwen = std::make_shared<asr::QwenRealtimeEngine>(*cfg, env.qwenOptions);
    control.setQwenEngine(std::make_shared<qwenRealtimeEngineAdapter>(out.qwen));
    out.region = cfg->CurrentRegion();
    if (withAzure) {
        control.setAsrEngineSummary("多引擎就绪");
        control.showRecognitionStatus("Azure + Qwen3 ASR：就绪");
    } else {
        control.setAsrEngineSummary("qwen3-asr-realtime");
        control.showRecognitionStatus("Qwen3 ASR：就绪");
    }
    control.updateEngineStatusLabel();
}

// Step 3: DashScope inference, from asr_dashscope.json.
void buildDashScope(ASRControl& control, const asrEngineSetupEnv& env, asrEngineSetup& out)
{
    auto cfg = asr::LoadDashScopeInferenceConfig(env.dashScopePath);
    if (!cfg) {
        core::logf("[ds-inference] load config: %v", cfg.error());
        return;
    }
    if (!cfg->enabled)
        return;
    out.dashScopeConfig = *cfg;
    out.dashScope = std::make_shared<asr::DashScopeInferenceEngine>(cfg->Runtime(), env.dashScopeOptions);
    // Hotwords come from the Qwen config, so this step has to run after buildQwen. With Qwen
    // disabled or its list empty, the engine keeps what its own config gave it.
    if (out.qwenConfig && out.qwenConfig->hotwords && !out.qwenConfig->hotwords->empty())
        out.dashScope->UpdateHotwords(*out.qwenConfig->hotwords);
    // Saved preferences win over the file, but only in the engine: out.dashScopeConfig keeps the
    // file's values. For punctuation, "semantic" switches it on, another non-empty value switches
    // it off, and an empty one leaves the file's choice.
    if (env.prefs) {
        const std::string mode = env.prefs->StringWithFallback(prefDSPunctuationMode, "");
        if (!mode.empty())
            out.dashScope->SetSemanticPunctuation(mode == "semantic");
        const std::string model(core::trimSpace(env.prefs->StringWithFallback(prefDSModel, "")));
        if (!model.empty())
            out.dashScope->SetModel(model);
    }
    control.setDashScopeEngine(std::make_shared<dashScopeInferenceEngineAdapter>(out.dashScope),
        { cfg->contextEnabled, cfg->contextMaxSentences });
}

// Steps 4 to 6: the current region, and the Qwen settings and the
// translator's DashScope sections moved to it.
void settleRegion(const asrEngineSetupEnv& env, asrEngineSetup& out)
{
    // The first source with a value wins: the saved preference, the region from the Qwen step, the
    // translator's region, then the default from NormalizeRegion. With a blank preference and Qwen
    // disabled, for example, the translator decides.
    if (env.prefs) {
        const std::string saved(core::trimSpace(env.prefs->StringWithFallback(prefDashScopeRegion, "")));
        if (!saved.empty())
            out.region = dashscope::NormalizeRegion(saved);
    }
    if (out.region.empty() && env.translator)
        out.region = translate::DashScopeRegion(env.translator->config());
    if (out.region.empty())
        out.region = dashscope::NormalizeRegion("");

    // Skipped when the regions agree, so the file is not rewritten at every start. The engine
    // moves before the save, so a failed save is only logged and does not keep it in the old
    // region.
    if (out.qwen && out.qwenConfig && out.qwenConfig->CurrentRegion() != out.region) {
        out.qwenConfig->region = out.region;
        out.qwenConfig->baseURL = dashscope::ASRBaseURL(out.region);
        out.qwen->UpdateRegion(out.region);
        if (auto saved = asr::SaveQwenRealtimeConfig(env.qwenPath, *out.qwenConfig); !saved)
            core::logf("[qwen-asr] save config: %v", saved.error());
    }

    if (!env.translator)
        return;
    translate::RuntimeConfig cfg = env.translator->config();
    // This section is set in memory each time; the file is written only if the DashScope region
    // differs below.
    cfg.Qwen35Flash.Region = out.region;
    cfg.Qwen35Flash.Endpoint = dashscope::LLMEndpoint(out.region);
    bool rebuild = false;
    if (translate::DashScopeRegion(cfg) != out.region) {
        cfg.DashScope.Region = out.region;
        cfg.DashScope.Endpoint = dashscope::LLMEndpoint(out.region);
        if (auto saved = translate::SaveConfig({}, cfg); !saved)
            core::logf("[translator] save config: %v", saved.error());
        // Only a translator of these two providers is rebuilt, and not before setConfig has stored
        // the moved sections.
        const std::string provider = env.translator->providerID();
        rebuild = provider == "dashscope" || provider == "qwen35_flash";
    }
    env.translator->setConfig(cfg);
    if (rebuild) {
        if (auto ok = env.translator->setTranslatorProvider("", env.prefs, env.diag, env.domainHint); !ok)
            core::logf("[translator] reload after region change: %v", ok.error());
    }
}

} // namespace

asrEngineSetup buildASREngines(ASRControl& control, const asrEngineSetupEnv& env)
{
    asrEngineSetup out;
    control.updateEngineStatusLabel();
    buildAzure(control, env);
    buildQwen(control, env, out, control.isASREngineAvailable(asrEngineAzure));
    buildDashScope(control, env, out);
    settleRegion(env, out);
    return out;
}

} // namespace ui
