/*
 * Applies the provider rows of a logged-in account to the running recognition, translation and
 * voice output, and puts the starting settings back afterwards. The constructor keeps a copy of
 * those settings, so it has to run before rows are applied. fetchRemoteAPIConfig gets the rows in
 * a background task and passes them to applyRemoteAPIConfig in a UI task. Translation and Azure
 * rows take effect there at once, while the other recognition rows wait in the cache until
 * applyRemoteASRProviderConfig looks up the selected engine. restoreOwnCredentials undoes this and
 * raises the session number, which makes late answers void.
 */
#include "internal/ui/account/ProviderSettings.h"
#include "internal/ui/runtime/StatusSources.h"

#include <algorithm>
#include <array>
#include <functional>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/translation/TranslatorProvider.h"

namespace ui {

namespace {

// Voice output is given this model whatever model the account's row names.
constexpr std::string_view voiceOutputModel = "qwen-audio-3.0-tts-flash";

// The fixed model of a DashScope inference engine id (its row's model is not used).
std::string_view inferenceModel(std::string_view engineID)
{
    // Every id but "fun_asr" gets the second model, so callers must sort out "qwen" first; its
    // model comes from its row or record.
    return engineID == "fun_asr" ? std::string_view("fun-asr-realtime") : std::string_view("qwen-audio-3.0-asr-flash-streaming");
}

// Builds a fresh section, so assigning it replaces everything the old one held. Blank row fields
// overwrite too, unlike values passed through setWhenGiven.
translate::ChatCompletionsConfig wholeSection(const billing::APIProviderConfig& row)
{
    translate::ChatCompletionsConfig s;
    s.Disabled = false;
    s.Region = row.Region;
    s.APIKey = row.APIKey;
    s.Endpoint = row.Endpoint;
    s.Model = row.Model;
    s.Timeout = row.TimeoutMS;
    return s;
}

void setWhenGiven(std::string& field, const std::string& value)
{
    if (!value.empty())
        field = value;
}

// A recognition engine's stored record follows where the engine now points.
template<class Record>
void pointRecord(Record& record, const std::string& region, const std::string& workspace, const std::string& baseURL)
{
    // Key and model are left alone, because the engines differ in whether a row may change them.
    record.region = region;
    record.workspaceID = workspace;
    record.baseURL = baseURL;
}

// Own credentials on `region`: as they are when made for it, else on the
// region's default workspace and host (`hostFor`).
ServiceCredentials onRegion(ServiceCredentials c, const dashscope::Region& region, const std::string& workspace,
    const std::function<std::string(const std::string& workspace)>& hostFor)
{
    // Key and model survive in both cases. Only the region, workspace and host are replaced, and
    // they change together because the host is built for that workspace and region.
    if (dashscope::NormalizeRegion(c.region) != region) {
        c.region = region;
        c.workspaceID = workspace;
        c.baseURL = hostFor(workspace);
    }
    return c;
}

// An id without a label is shown as it stands, so a message never has an empty name.
std::string providerLabel(std::string_view id)
{
    auto label = translatorProviderLabel(id);
    return label.empty() ? std::string(id) : std::string(label);
}

} // namespace

// Pairs the engine id with the provider id used in the rows and the name shown in messages. The
// ids do not match: engine "qwen_audio3" is served by provider "dashscope_asr". None means that
// the account's rows do not configure the engine through this path.
std::optional<ASRProviderOfEngine> asrProviderOfEngine(std::string_view engineID)
{
    if (engineID == "qwen")
        return ASRProviderOfEngine { "qwen_asr", "Qwen3ASR" };
    if (engineID == "fun_asr")
        return ASRProviderOfEngine { "dashscope_asr_fun", "FunASR" };
    if (engineID == "qwen_audio3")
        return ASRProviderOfEngine { "dashscope_asr", "QwenAudio3" };
    return std::nullopt;
}

// A blank or unrecognised region fits everywhere; only a recognised, different one is refused. The
// cache's find is stricter, as it accepts a blank region but not an unrecognised one.
bool providerRowFitsRegion(const billing::APIProviderConfig& row, std::string_view region)
{
    auto r = canonicalProviderRegion(row.Region);
    return !r || *r == dashscope::NormalizeRegion(region);
}

// Writes to cfg only when it returns Applied, so a refused row leaves the configuration as it was.
// Rows are taken in order and the last one for a section wins.
TranslateRowResult applyTranslateRow(translate::RuntimeConfig& cfg, const billing::APIProviderConfig& row,
    std::string_view region)
{
    static constexpr std::array<std::string_view, 7> chatProviders { "kimi", "zhipu", "openai", "deepseek", "moonshot",
        "custom_openai", "chat_completions" };
    const std::string& id = row.Provider;
    // All seven ids share the one chat section: with a kimi row followed by a deepseek row, the
    // deepseek values remain.
    if (std::find(chatProviders.begin(), chatProviders.end(), id) != chatProviders.end()) {
        cfg.ChatCompletions = wholeSection(row);
        return TranslateRowResult::Applied;
    }
    if (id == "dashscope" || id == "qwen35_flash") {
        if (!providerRowFitsRegion(row, region))
            return TranslateRowResult::OtherRegion;
        (id == "dashscope" ? cfg.DashScope : cfg.Qwen35Flash) = wholeSection(row);
        return TranslateRowResult::Applied;
    }
    if (id == "baidu") {
        // Key, endpoint and timeout are taken from the row even when blank, but the app id and
        // secret change only when the extra text supplies them. A row without extra therefore
        // keeps the ones already configured.
        const auto extra = parseProviderExtra(row.Extra);
        cfg.Baidu.APIKey = row.APIKey;
        cfg.Baidu.Endpoint = row.Endpoint;
        cfg.Baidu.Timeout = row.TimeoutMS;
        setWhenGiven(cfg.Baidu.AppID, extraValue(extra, "app_id"));
        setWhenGiven(cfg.Baidu.Secret, extraValue(extra, "secret_key"));
        return TranslateRowResult::Applied;
    }
    if (id == "deepl") {
        cfg.DeepL.APIKey = row.APIKey;
        cfg.DeepL.Endpoint = row.Endpoint;
        cfg.DeepL.Timeout = row.TimeoutMS;
        return TranslateRowResult::Applied;
    }
    if (id == "youdao") {
        const auto extra = parseProviderExtra(row.Extra);
        cfg.Youdao.APIKey = row.APIKey;
        cfg.Youdao.Endpoint = row.Endpoint;
        cfg.Youdao.Timeout = row.TimeoutMS;
        setWhenGiven(cfg.Youdao.AppID, extraValue(extra, "app_id"));
        setWhenGiven(cfg.Youdao.Secret, extraValue(extra, "secret_key"));
        setWhenGiven(cfg.Youdao.BundleID, extraValue(extra, "bundle_id"));
        return TranslateRowResult::Applied;
    }
    return TranslateRowResult::UnknownProvider;
}

// The object must be owned by a shared_ptr, because fetchRemoteAPIConfig relies on weak_from_this
// to reach it later.
std::shared_ptr<ProviderSettings> ProviderSettings::create(Parts parts)
{
    return std::shared_ptr<ProviderSettings>(new ProviderSettings(std::move(parts)));
}

ProviderSettings::ProviderSettings(Parts parts)
    : m_p(std::move(parts))
{
    // Recognition and translation must be present, but voice output and the single engines may be
    // missing. What is missing leaves its saved copy unset, and restoreOwnCredentials then skips
    // it.
    auto& rec = *m_p.recognition;
    if (auto* q = rec.qwenEngine())
        m_own.qwen = q->credentials();
    if (auto* d = rec.dashScopeEngine())
        m_own.dashScope = d->credentials();
    if (m_p.voiceOutput)
        m_own.voice = m_p.voiceOutput->credentials();
    if (auto* r = rec.qwenRecord())
        m_own.qwenRecord = *r;
    if (auto* r = rec.dashScopeRecord())
        m_own.dashScopeRecord = *r;
    m_own.azure = rec.azureSettings();
    m_own.translation = m_p.translation->config();
}

const dashscope::RegionSettings& ProviderSettings::regions() const
{
    return m_p.regions ? *m_p.regions : dashscope::builtinRegionSettings();
}

void ProviderSettings::log(const std::string& line) const
{
    if (m_p.log)
        m_p.log(line);
    else
        core::logf("%s", line);
}

void ProviderSettings::setStatus(const std::string& text) const
{
    if (m_p.status)
        m_p.status->setStatusText(text);
}

void ProviderSettings::fetchRemoteAPIConfig()
{
    std::weak_ptr<ProviderSettings> weak = weak_from_this();
    // Holds its own copy of the log function, so the background task can still report a failure
    // after this object is gone.
    auto log = [weak, fallback = m_p.log](const std::string& line) {
        if (fallback)
            fallback(line);
        else
            core::logf("%s", line);
    };
    // The session number is copied when the fetch starts. If it was 3 and restoreOwnCredentials
    // has since made it 4, the comparison in the UI task fails and the rows are dropped.
    m_p.calls->background("fetch_remote_api_config",
        [weak, session = m_session, client = m_p.client, calls = m_p.calls, diag = m_p.diag, log] {
            auto rows = client->GetAPIConfig();
            // A failed or empty answer returns before the UI task is queued, so the cache and the
            // settings in use stay as they are.
            if (!rows) {
                log(core::sprintf("[api-config] 拉取远程接口配置失败，继续使用本地配置: %v", rows.error().message()));
                diagPrintf(diag, "api_config_fetch_failed err=%v", rows.error().message());
                return;
            }
            if (rows->empty()) {
                diagPrintf(diag, "api_config_empty 后台未配置任何服务商，继续使用本地配置");
                return;
            }
            calls->toUI("api_config_apply", [weak, session, rows = std::move(*rows)] {
                // Rows of an account that logged out in the meantime stay unused.
                if (auto self = weak.lock(); self && self->m_session == session)
                    self->applyRemoteAPIConfig(rows);
            });
        });
}

// The key of the account's DashScope translation row also serves voice output. The row's endpoint
// and model are not used here: the host is built from the region and workspace.
void ProviderSettings::applyDashScopeVoice(const billing::APIProviderConfig& row, const dashscope::Region& region)
{
    if (!m_p.voiceOutput)
        return;
    // A workspace named in the row's extra text goes before the region's default one.
    std::string workspace = extraValue(parseProviderExtra(row.Extra), "workspace_id");
    if (workspace.empty())
        workspace = dashscope::DefaultWorkspaceID(regions(), region);
    m_p.voiceOutput->updateCredentials({ dashscope::InferenceBaseURLForWorkspace(regions(), region, workspace), row.APIKey,
        std::string(voiceOutputModel), dashscope::NormalizeRegion(region), workspace });
}

// Order matters throughout. The cache is filled first because the recognition step near the end
// reads from it, and the translation settings are in place before availability is checked.
void ProviderSettings::applyRemoteAPIConfig(const std::vector<billing::APIProviderConfig>& rows)
{
    auto& rec = *m_p.recognition;
    auto& tr = *m_p.translation;
    m_p.cache->replace(rows);
    // Read once, so that translation, voice output and recognition are all matched against the
    // same region.
    const dashscope::Region region = dashscope::NormalizeRegion(rec.currentRegion());

    // A working copy: the rows are gathered here and installed together after the loop, so the
    // translator is not rebuilt for each row.
    translate::RuntimeConfig cfg = tr.config();
    bool translateChanged = false;
    for (const auto& row : rows) {
        if (row.Kind == "asr") {
            if (row.Provider != "azure_asr")
                continue; // waits in the cache for the engine and region it serves
            // The region in the extra text wins over the row's own region column, which is only
            // the fallback.
            std::string azureRegion = extraValue(parseProviderExtra(row.Extra), "region");
            if (azureRegion.empty())
                azureRegion = row.Region;
            rec.enableAzureSpeech(row.APIKey, azureRegion, row.Endpoint);
            continue;
        }
        if (row.Kind != "translate")
            continue;
        switch (applyTranslateRow(cfg, row, region)) {
        case TranslateRowResult::Applied:
            translateChanged = true;
            // A qwen35_flash row changes translation alone; only a dashscope row also moves voice
            // output.
            if (row.Provider == "dashscope")
                applyDashScopeVoice(row, region);
            break;
        // Nothing is reported for this: when an account has a beijing and a singapore row and the
        // region is beijing, the second is simply passed over.
        case TranslateRowResult::OtherRegion:
            break;
        case TranslateRowResult::UnknownProvider:
            // The unknown row is reported and skipped, and the rows after it are still applied.
            setStatus(core::sprintf("状态：后台配置的翻译服务商标识 %q 客户端不认识（需要是 "
                                    "dashscope/qwen35_flash/chat_completions/baidu/deepl/youdao 之一），"
                                    "请检查后台接口配置里的「服务商标识」这一栏",
                row.Provider));
            log(core::sprintf("[api-config] 忽略未知翻译服务商 %q（客户端尚不支持，需先更新客户端）", row.Provider));
            diagPrintf(m_p.diag, "api_config_translate_unknown_provider provider=%q", row.Provider);
            break;
        }
    }

    m_applied.store(true);
    // Comes after the loop so that an Azure key delivered by the rows has already been set.
    rec.ensureAzureForLanguages("api_config");

    if (translateChanged) {
        // In memory only: translator.json stays the operator's own.
        tr.setConfig(cfg);
        // Selecting the current provider again makes the translator use the new configuration. A
        // failure is only logged here; if the provider is no longer available,
        // switchUnavailableTranslator below looks for another.
        if (auto ok = tr.setTranslatorProvider(tr.providerID()); !ok)
            log(core::sprintf("[api-config] 应用远程翻译配置后重载失败: %v", ok.error().message()));
    }
    // The script's pre-translations take their model service from these
    // settings: checked before they are in place, a first login would find
    // no service and leave every language failed.
    rec.ensurePretranslations();
    tr.refreshTranslatorProviderOptions();
    switchUnavailableTranslator(region);
    // The notice flag is on, so a missing row for the selected engine also shows in the status
    // line.
    applyRemoteASRProviderConfig(region, true);
    rec.updateEngineStatusLabel();
    rec.probeDashScopeRegions(true);
    diagPrintf(m_p.diag, "api_config_applied count=%d region=%q translate=%t", static_cast<int>(rows.size()), region,
        translateChanged);
}

// Does nothing while the current provider is available. Otherwise it tries the available ones in
// their listed order and keeps the first that installs, so being listed is not enough by itself.
void ProviderSettings::switchUnavailableTranslator(const dashscope::Region& region)
{
    auto& tr = *m_p.translation;
    const std::string old = tr.providerID();
    if (tr.isProviderAvailable(old))
        return;
    std::string switched;
    for (const auto& id : tr.availableProviders()) {
        if (tr.setTranslatorProvider(id)) {
            switched = id;
            break;
        }
    }
    diagPrintf(m_p.diag, "api_config_translate_unavailable provider=%q region=%q switched_to=%q", old, region, switched);
    std::string text;
    // An empty name means that no provider could be installed, and the message then asks for the
    // configuration to be checked. The option list is refreshed only after a real switch.
    if (!switched.empty()) {
        tr.refreshTranslatorProviderOptions();
        text = "状态：翻译服务商「" + providerLabel(old) + "」当前不可用，已自动切换为「" + providerLabel(switched) + "」";
    } else {
        text = "状态：翻译服务商「" + providerLabel(old) + "」当前不可用"
            + "（后台未配置/未启用，或跟当前区域不匹配），请检查后台接口配置后重新登录";
    }
    setStatus(text);
    log("[api-config] " + text);
}

// Points the selected engine at the cached row for the given region, or at the region's defaults
// when there is none. The notice flag only decides whether a missing row is raised in the status
// line; the log entry and the move to the defaults happen either way.
void ProviderSettings::applyRemoteASRProviderConfig(std::string_view regionText, bool notice)
{
    auto& rec = *m_p.recognition;
    const std::string engineID = rec.selectedEngineID();
    const auto provider = asrProviderOfEngine(engineID);
    // An engine the service does not configure: a reason given for another
    // holds no more.
    if (!provider) {
        if (m_p.status)
            m_p.status->recover(statusSource::recognitionSettings());
        return;
    }
    const dashscope::Region region = dashscope::NormalizeRegion(regionText);
    const auto row = m_p.cache->find(provider->provider, region);
    if (!row) {
        const std::string text = "状态：后台未启用「" + std::string(provider->name) + "」的" + dashscope::Label(region)
            + "区域配置（已启用：" + regionLabelList(m_p.cache->enabledRegions(provider->provider))
            + "），请在后台接口配置中启用后重新登录";
        log("[api-config] " + text);
        // Why recognition cannot sign in here, while this engine and region
        // are in use: the answers of the switch around it do not hide it.
        if (notice && m_p.status)
            m_p.status->fail(statusSource::recognitionSettings(), text);
        diagPrintf(m_p.diag, "api_config_asr_unavailable provider=%q region=%q", std::string(provider->provider), region);
        // The engine still has to follow the region, otherwise it would go on using the host of
        // the region it served before.
        pointASRAtRegionDefaults(engineID, region);
        return;
    }
    // A row was found, so an earlier complaint about missing settings is withdrawn before the new
    // ones are applied.
    if (m_p.status)
        m_p.status->recover(statusSource::recognitionSettings());
    std::string workspace = extraValue(parseProviderExtra(row->Extra), "workspace_id");
    if (workspace.empty())
        workspace = dashscope::DefaultWorkspaceID(regions(), region);
    std::string model;
    // The stored record is updated first and the engine is then filled from it, so the two agree.
    // Blank row fields fall back: no endpoint gives the region's host, and no key or model keeps
    // the record's. A row with key "k" and no model thus changes the key alone.
    if (engineID == "qwen") {
        auto* record = rec.qwenRecord();
        if (!record)
            return;
        pointRecord(*record, region, workspace,
            core::blank(row->Endpoint) ? dashscope::ASRBaseURLForWorkspace(regions(), region, workspace)
                                       : core::trimmed(row->Endpoint));
        if (!core::blank(row->APIKey))
            record->apiKey = row->APIKey;
        if (!core::blank(row->Model))
            record->model = row->Model;
        if (auto* engine = rec.qwenEngine())
            engine->updateCredentials({ record->baseURL, record->apiKey, record->model, region, workspace });
        model = record->model;
    } else {
        // Both "fun_asr" and "qwen_audio3" run on this one engine and differ here by model. The
        // model comes from the engine id, so a model named in the row has no effect.
        auto* engine = rec.dashScopeEngine();
        if (!engine)
            return;
        const std::string url = core::blank(row->Endpoint)
            ? dashscope::InferenceBaseURLForWorkspace(regions(), region, workspace)
            : core::trimmed(row->Endpoint);
        model = std::string(inferenceModel(engineID));
        engine->updateCredentials({ url, row->APIKey, model, region, workspace });
        // The record takes over the place only; key and model are handed to the engine directly.
        if (auto* record = rec.dashScopeRecord())
            pointRecord(*record, region, workspace, url);
    }
    diagPrintf(m_p.diag, "api_config_asr_applied provider=%q region=%q model=%q", std::string(provider->provider), region,
        model);
}

// Used when the account has no row for the engine. It moves host and workspace to the region's
// defaults without supplying a key.
void ProviderSettings::pointASRAtRegionDefaults(std::string_view engineID, const dashscope::Region& region)
{
    auto& rec = *m_p.recognition;
    const std::string workspace = dashscope::DefaultWorkspaceID(regions(), region);
    if (engineID == "qwen") {
        auto* record = rec.qwenRecord();
        if (!record)
            return;
        pointRecord(*record, region, workspace, dashscope::ASRBaseURLForWorkspace(regions(), region, workspace));
        // The record gives up its key but keeps its model, which is passed on to the engine below.
        record->apiKey.clear();
        // A blank key keeps the one the engine holds.
        if (auto* engine = rec.qwenEngine())
            engine->updateCredentials({ record->baseURL, "", record->model, region, workspace });
        return;
    }
    auto* engine = rec.dashScopeEngine();
    if (!engine)
        return;
    const std::string url = dashscope::InferenceBaseURLForWorkspace(regions(), region, workspace);
    // The key is left blank here as well, while the model is still set because it depends on the
    // engine id and not on a row.
    engine->updateCredentials({ url, "", std::string(inferenceModel(engineID)), region, workspace });
    if (auto* record = rec.dashScopeRecord())
        pointRecord(*record, region, workspace, url);
}

// The caller must have checked that own voice credentials exist, since they are dereferenced at
// once.
ServiceCredentials ProviderSettings::ownVoiceOutput(const dashscope::Region& region) const
{
    ServiceCredentials c = *m_own.voice;
    if (dashscope::NormalizeRegion(c.region) == region)
        return c;
    // Unlike onRegion, this keeps the workspace when the region changes. The host is rebuilt for
    // that workspace unless the voice output was set up with a base URL of its own, which then
    // stays.
    c.region = region;
    if (!m_p.voiceOutputOwnBaseURL)
        c.baseURL = dashscope::InferenceBaseURLForWorkspace(regions(), region, c.workspaceID);
    return c;
}

// Puts back the settings saved by the constructor, but on the region in use now, which may differ
// from the one at start.
void ProviderSettings::restoreOwnCredentials()
{
    auto& rec = *m_p.recognition;
    auto& tr = *m_p.translation;
    // Raised before the settings are put back, so a fetch started earlier cannot write the
    // account's rows over them when its UI task runs.
    ++m_session;
    // With the cache empty, a later engine or region change finds no row of the former account.
    m_p.cache->replace({});
    if (m_p.status)
        m_p.status->recover(statusSource::recognitionSettings());
    const dashscope::Region region = dashscope::NormalizeRegion(rec.currentRegion());
    const std::string workspace = dashscope::DefaultWorkspaceID(regions(), region);

    // Recognition: the keys and models of the files and environment, on the
    // current region (a region moved since start gets its default host).
    if (auto* engine = rec.qwenEngine(); engine && m_own.qwen) {
        const ServiceCredentials c = onRegion(*m_own.qwen, region, workspace,
            [&](const std::string& ws) { return dashscope::ASRBaseURLForWorkspace(regions(), region, ws); });
        engine->resetCredentials(c);
        if (auto* record = rec.qwenRecord()) {
            // The record is given the same values as the engine, so no key or model from the
            // account's row stays behind in it.
            pointRecord(*record, c.region, c.workspaceID, c.baseURL);
            record->apiKey = c.apiKey;
            record->model = c.model;
        }
    }
    if (auto* engine = rec.dashScopeEngine(); engine && m_own.dashScope) {
        ServiceCredentials c = onRegion(*m_own.dashScope, region, workspace,
            [&](const std::string& ws) { return dashscope::InferenceBaseURLForWorkspace(regions(), region, ws); });
        // The model follows the engine choice, not the account.
        c.model = engine->credentials().model;
        engine->resetCredentials(c);
        if (auto* record = rec.dashScopeRecord())
            pointRecord(*record, c.region, c.workspaceID, c.baseURL);
    }
    if (m_p.voiceOutput && m_own.voice)
        m_p.voiceOutput->resetCredentials(ownVoiceOutput(region));
    // Azure: its own settings, or none usable (an engine made from these has
    // no key and is refused at start).
    if (m_own.azure || rec.azureSettings())
        rec.setAzureSettings(m_own.azure.value_or(asr::AzureConfig {}));

    // Translation: the sections as loaded, the DashScope ones on the current
    // region; the translator built again from them.
    translate::RuntimeConfig cfg = m_own.translation;
    // The provider chosen at the moment is kept; only the sections go back to the saved ones.
    cfg.Provider = tr.config().Provider;
    // The new region is written into the section first, because the call that follows gets the
    // section and the region settings but no separate region. Sections already on the current
    // region keep their saved values untouched.
    for (auto* section : { &cfg.DashScope, &cfg.Qwen35Flash }) {
        if (dashscope::NormalizeRegion(section->Region) != region) {
            section->Region = region;
            *section = translate::ApplyDashScopeRegion(std::move(*section), regions());
        }
    }
    // The configuration has to be set before a provider is selected, or the translator would be
    // built from the account's values again.
    tr.setConfig(cfg);
    const std::string current = tr.providerID();
    bool installed = !current.empty() && tr.setTranslatorProvider(current).has_value();
    // When the chosen provider cannot be built from the saved settings, the first available one
    // that installs takes its place.
    if (!installed) {
        for (const auto& id : tr.availableProviders()) {
            if (tr.setTranslatorProvider(id)) {
                installed = true;
                break;
            }
        }
    }
    // If nothing can be installed, the translator is removed; otherwise the one built from the
    // account's rows would stay in use.
    if (!installed)
        tr.clearTranslator();
    // The provider list and engine label are refreshed last, so they show what was finally
    // installed.
    tr.refreshTranslatorProviderOptions();
    rec.updateEngineStatusLabel();
}

} // namespace ui
