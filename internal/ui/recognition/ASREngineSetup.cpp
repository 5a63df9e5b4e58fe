/*
 * Turns three settings files into recognition engines and later refreshes two of them from the
 * same files. buildASREngines runs Azure, Qwen, then DashScope, because later steps use earlier
 * results: Qwen's status text depends on Azure being available, and DashScope takes Qwen's
 * hotwords. A step that cannot use its file returns early and the next one still runs. Azure
 * settings live in AzureSpeechSettings, which makes a new engine per makeEngine call; the Qwen and
 * DashScope engines are shared between the control's adapter and the returned setup, so refresh
 * updates the object the control already uses.
 */
#include "internal/ui/recognition/ASREngineSetup.h"

#include "internal/asr/AzureLanguages.h"
#include "internal/asr/ConfigFile.h"
#include "internal/asr/AzureSidecarEngine.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/asr/EngineAdapters.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

AzureSpeechSettings::AzureSpeechSettings(std::filesystem::path programDir, platform::ProcessLauncher* launcher,
    std::optional<core::Environment> environment)
    : m_programDir(std::move(programDir))
    , m_launcher(launcher)
    , m_environment(std::move(environment))
{
}

std::shared_ptr<asr::AzureEngine> AzureSpeechSettings::makeEngine(const std::vector<std::string>& locales) const
{
    if (!m_config)
        return nullptr;
    // Works on a copy, so locales given here shape this one engine and the stored languages stay
    // as they were. An empty list keeps the stored languages.
    asr::AzureConfig cfg = *m_config;
    if (!locales.empty())
        cfg.languages = locales;
    return std::make_shared<asr::AzureSidecarEngineAdapter>(
        std::make_shared<asr::AzureSidecarEngine>(std::move(cfg), asr::AzureSidecarOptions { m_programDir, m_launcher, m_environment }));
}

core::Result<asr::AzureConfig> AzureSpeechSettings::withCredentials(std::string_view key, std::string_view region,
    std::string_view endpoint) const
{
    // Starts from the current settings, or from defaults when there are none, so fields not set
    // below carry over. m_config itself is not touched, which lets validateCredentials try values
    // without adopting them.
    asr::AzureConfig cfg = m_config.value_or(asr::AzureConfig {});
    cfg.enabled = true;
    cfg.apiKey = std::string(core::trimSpace(key));
    cfg.region = std::string(core::trimSpace(region));
    cfg.endpoint = std::string(core::trimSpace(endpoint));
    TRY(cfg.Validate());
    return cfg;
}

core::Result<std::string> AzureSpeechSettings::sidecarPath() const
{
    // With no program directory set, the resolver is called without one and uses its own default.
    auto path = m_programDir.empty() ? asr::ResolveAzureSidecarPath() : asr::ResolveAzureSidecarPath(m_programDir);
    if (!path)
        return std::unexpected(path.error());
    return path->string();
}

core::Result<> AzureSpeechSettings::validateCredentials(std::string_view key, std::string_view region,
    std::string_view endpoint) const
{
    TRY(withCredentials(key, region, endpoint));
    return {};
}

std::shared_ptr<asr::AzureEngine> AzureSpeechSettings::adoptCredentials(std::string_view key, std::string_view region,
    std::string_view endpoint)
{
    // Only validated settings are stored: a rejected set returns null and leaves the earlier ones
    // in force.
    auto cfg = withCredentials(key, region, endpoint);
    if (!cfg)
        return nullptr;
    setConfig(std::move(*cfg));
    return makeEngine({});
}

namespace {

// Azure, from asr_azure.json.
void buildAzure(ASRControl& control, const ASREngineSetupParts& env)
{
    auto cfg = asr::LoadAzureConfig(env.environment, env.azurePath);
    if (!cfg) {
        core::logf("[azure asr] load config: %v", cfg.error());
        return;
    }
    if (auto ok = cfg->Validate(); !ok) {
        core::logf("[azure asr] config invalid: %v", ok.error());
        return;
    }
    // Without the settings object there is nowhere to keep the configuration for later starts, so
    // even a valid file yields no engine.
    if (!env.azure)
        return;
    // Must come before makeEngine, which returns null while no settings are stored.
    env.azure->setConfig(*cfg);
    control.setAzureEngine(env.azure->makeEngine({}));
    control.setAsrEngineSummary("azure-speech-sidecar");
    // The engine is already on the control by now; a path that does not resolve changes only the
    // status text and the log line.
    if (auto path = env.azure->sidecarPath(); !path) {
        control.showRecognitionStatus("Azure ASR：sidecar 未编译");
        core::logf("[azure asr] %v", path.error());
    } else {
        control.showRecognitionStatus("Azure ASR：本地 sidecar 就绪");
        core::logf("[azure asr] sidecar=%s", *path);
    }
    control.updateEngineStatusLabel();
}

// Qwen realtime, from asr_qwen.json. A load failure is not reported.
void buildQwen(ASRControl& control, const ASREngineSetupParts& env, ASREngineSetup& out, bool withAzure)
{
    auto cfg = asr::LoadQwenRealtimeConfig(env.environment, env.qwenPath);
    if (!cfg || !cfg->enabled)
        return;
    // The file was read against the built-in hosts; the addresses follow
    // the hosts in force.
    if (env.regions)
        *cfg = asr::ApplyRegion(std::move(*cfg), *env.regions);
    // Stored after the region step, so the kept settings, the engine and out.region agree on the
    // addresses. buildDashScope reads its hotwords from here.
    out.qwenConfig = *cfg;
    out.qwen = std::make_shared<asr::QwenRealtimeEngine>(*cfg, env.qwenOptions);
    control.setQwenEngine(std::make_shared<asr::QwenRealtimeEngineAdapter>(out.qwen));
    out.region = cfg->CurrentRegion();
    // Replaces the summary and status buildAzure wrote, so that with both engines present the text
    // covers the two.
    if (withAzure) {
        control.setAsrEngineSummary("多引擎就绪");
        control.showRecognitionStatus("Azure + Qwen3 ASR：就绪");
    } else {
        control.setAsrEngineSummary("qwen3-asr-realtime");
        control.showRecognitionStatus("Qwen3 ASR：就绪");
    }
    control.updateEngineStatusLabel();
}

// DashScope inference, from asr_dashscope.json.
void buildDashScope(ASRControl& control, const ASREngineSetupParts& env, ASREngineSetup& out)
{
    auto cfg = asr::LoadDashScopeInferenceConfig(env.environment, env.dashScopePath);
    if (!cfg) {
        core::logf("[ds-inference] load config: %v", cfg.error());
        return;
    }
    if (!cfg->enabled)
        return;
    // Keeps the file's own values. The region defaults and the preferences below go to the engine
    // alone, so the two can differ.
    out.dashScopeConfig = *cfg;
    auto runtime = cfg->Runtime();
    if (env.regions)
        runtime = asr::ApplyInferenceDefaults(std::move(runtime), *env.regions);
    out.dashScope = std::make_shared<asr::DashScopeInferenceEngine>(std::move(runtime), env.dashScopeOptions);
    // The words come from the Qwen settings: when that file is disabled or did not load,
    // qwenConfig is empty and this update is skipped.
    if (out.qwenConfig && out.qwenConfig->hotwords && !out.qwenConfig->hotwords->empty())
        out.dashScope->UpdateHotwords(*out.qwenConfig->hotwords);
    // A stored preference wins over the file, and an empty one leaves the engine as built. A mode
    // of "semantic" passes true, other non-empty text passes false; a model of only spaces trims
    // to "" and counts as unset.
    if (env.prefs) {
        const std::string mode = env.prefs->StringWithFallback(prefDSPunctuationMode, "");
        if (!mode.empty())
            out.dashScope->SetSemanticPunctuation(mode == "semantic");
        const std::string model(core::trimSpace(env.prefs->StringWithFallback(prefDSModel, "")));
        if (!model.empty())
            out.dashScope->SetModel(model);
    }
    control.setDashScopeEngine(std::make_shared<asr::DashScopeInferenceEngineAdapter>(out.dashScope),
        { cfg->contextEnabled, cfg->contextMaxSentences });
}

} // namespace

namespace {

std::unique_ptr<core::UserFile> watched(const std::filesystem::path& path)
{
    // The first read sets the state that changed() compares against. Its result is dropped because
    // the load functions do the parsing.
    auto f = std::make_unique<core::UserFile>(core::UserFileSpec { .path = path, .maxBytes = core::MaxSettingsFileBytes,
        .whenUnread = core::WhenUnread::KeepInPlace, .readOnly = true });
    (void)f->read({});
    return f;
}

} // namespace

// The regions are kept as a pointer, so they must outlive this object; a refresh then uses the
// hosts in force at that moment. The watched paths are resolved the same way for both files, from
// the environment and the given path.
RecognitionSettingsReread::RecognitionSettingsReread(const ASREngineSetupParts& env)
    : m_environment(env.environment)
    , m_qwenPath(env.qwenPath)
    , m_dashScopePath(env.dashScopePath)
    , m_regions(env.regions)
    , m_qwenFile(watched(asr::configPathOr(env.environment, env.qwenPath, asr::QwenConfigFileName)))
    , m_dashScopeFile(watched(asr::configPathOr(env.environment, env.dashScopePath, asr::DashScopeConfigFileName)))
{
}

bool RecognitionSettingsReread::refresh(std::string_view engineID, ASREngineSetup& engines,
    std::optional<core::UnreadFile>& unread)
{
    if (engineID == asrEngineQwen && engines.qwen) {
        if (!m_qwenFile->changed())
            return false;
        auto cfg = asr::LoadQwenRealtimeConfig(m_environment, m_qwenPath, &unread);
        (void)m_qwenFile->read({});
        // The engine keeps its old credentials when the file cannot be used. The watch was already
        // brought up to date above, so the same broken content is not loaded again until the file
        // changes; the caller still gets true.
        if (unread || !cfg)
            return true;
        if (m_regions)
            *cfg = asr::ApplyRegion(std::move(*cfg), *m_regions);
        engines.qwen->UpdateCredentials(cfg->baseURL, cfg->apiKey, cfg->model, cfg->region, cfg->workspaceID);
        // A file without a hotword list leaves the engine's words alone, while a list that is
        // present but empty is passed on.
        if (cfg->hotwords)
            engines.qwen->UpdateHotwords(*cfg->hotwords);
        engines.qwenConfig = *cfg;
        core::logf("[qwen-asr] %s changed since it was read: read again", m_qwenFile->path().string());
    } else if (isDashScopeInferenceEngine(engineID) && engines.dashScope) {
        // fun_asr and qwen_audio3 share this file and engine, so a refresh for one serves both:
        // the other's next start finds the file unchanged.
        if (!m_dashScopeFile->changed())
            return false;
        auto cfg = asr::LoadDashScopeInferenceConfig(m_environment, m_dashScopePath, &unread);
        (void)m_dashScopeFile->read({});
        if (unread || !cfg)
            return true;
        auto runtime = cfg->Runtime();
        if (m_regions)
            runtime = asr::ApplyInferenceDefaults(std::move(runtime), *m_regions);
        engines.dashScope->UpdateCredentials(runtime.baseURL, runtime.apiKey, runtime.model, runtime.region,
            runtime.workspaceID);
        engines.dashScopeConfig = *cfg;
        core::logf("[ds-inference] %s changed since it was read: read again", m_dashScopeFile->path().string());
        return true;
    }
    // Reached after a completed Qwen refresh, giving true, and by ids with no engine to refresh
    // here, such as "azure", giving false.
    return engineID == asrEngineQwen && engines.qwen;
}

ASREngineSetup buildASREngines(ASRControl& control, const ASREngineSetupParts& env)
{
    ASREngineSetup out;
    // Written before the first engine is built, since the steps below update the label only once
    // they have set an engine.
    control.updateEngineStatusLabel();
    buildAzure(control, env);
    buildQwen(control, env, out, control.isASREngineAvailable(asrEngineAzure));
    buildDashScope(control, env, out);
    // What the files hold now is what the engines were made of.
    out.reread = std::make_shared<RecognitionSettingsReread>(env);
    return out;
}

} // namespace ui
