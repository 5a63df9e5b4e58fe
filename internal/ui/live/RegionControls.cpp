/*
 * Keeps one current DashScope region and moves recognition, the translator and the drop-down to it
 * together. A choice in the drop-down goes through the switch and then a fresh probe; an automatic
 * switch does the same once probe results favour another region. Probes run on a background task
 * and come back through the UI queue, where their results relabel the drop-down and may report a
 * refused key. Both hops hold the controls weakly, so a late result finds nothing to update and is
 * dropped. Only the region itself is shared between threads, under the mutex.
 */
#include "internal/ui/live/RegionControls.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/live/RegionSettling.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/recognition/ASREngineLabels.h"

namespace ui {

RegionProbeFn httpsRegionProbe(const AppContext& context)
{
    // Client and regions are captured by value, so the returned function needs nothing from the
    // context after this call.
    auto http = std::make_shared<net::HttpClient>(net::HttpClientOptions { context.extraCaPem() });
    return [http, regions = context.regions()](
               const core::Context& ctx, const std::map<dashscope::Region, std::string>& keys) {
        return dashscope::ProbeAllRegions(ctx, regions, keys, std::chrono::seconds(6), *http);
    };
}

namespace {

// Both regions, in the order every list of them keeps.
const std::vector<dashscope::Region>& regionOrder()
{
    // Positions carry meaning: regionIndex and regionFromSelectOption both rely on Singapore at 0
    // and Beijing at 1. A change here must be made in regionIndex too.
    static const std::vector<dashscope::Region> order { std::string(dashscope::Singapore),
        std::string(dashscope::Beijing) };
    return order;
}

std::vector<std::string> plainLabels()
{
    std::vector<std::string> out;
    for (const auto& r : regionOrder())
        out.push_back(dashscope::Label(r));
    return out;
}

int regionIndex(std::string_view region)
{
    // Whatever does not normalise to Beijing gets index 0, Singapore's place.
    return dashscope::NormalizeRegion(region) == dashscope::Beijing ? 1 : 0;
}

} // namespace

std::shared_ptr<RegionControls> RegionControls::create(RegionControlsParts parts, dashscope::Region current)
{
    // The constructor is private, which rules out make_shared. The object must live in a
    // shared_ptr, since the handlers and tasks take weak_from_this().
    return std::shared_ptr<RegionControls>(new RegionControls(std::move(parts), std::move(current)));
}

// The parts are moved into m_p first, and the initialisers after it read from m_p, not from the
// emptied argument. This depends on m_p being declared before the other members.
RegionControls::RegionControls(RegionControlsParts parts, dashscope::Region current)
    : m_p(std::move(parts))
    , m_port(core::required(m_p.port, "the region controls: their neighbours"))
    , m_probes(core::Context::background(core::required(m_p.clock, "the region controls: the clock")).withCancel())
    , m_current(dashscope::NormalizeRegion(current))
{
}

// Each running probe uses a context derived from m_probes, so this one cancel reaches them all.
RegionControls::~RegionControls() { m_probes.cancel(); }

dashscope::Region RegionControls::currentRegion() const
{
    std::lock_guard lk(m_mu);
    return m_current;
}

void RegionControls::attach()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    if (m_p.select) {
        m_p.select->setOptions(plainLabels());
        m_p.select->setSelectedQuietly(currentRegionLabel());
        // The handler holds a weak reference: the drop-down does not keep the controls alive, and
        // a choice made after they are gone does nothing.
        m_p.select->setChangeHandler([weak = weak_from_this()](const std::string& option) {
            if (auto self = weak.lock())
                self->onRegionSelected(option);
        });
        m_p.select->refresh();
    }
    m_port.updateEngineStatusLabel();
    probeDashScopeRegions(false);
}

std::map<dashscope::Region, std::string> RegionControls::regionProbeKeys() const
{
    std::map<dashscope::Region, std::string> keys;
    if (!m_port.hasProviderRows())
        return keys;
    // Order is priority: the first row with a non-blank key speaks for its region. If the
    // "dashscope" row has a blank key and "qwen35_flash" has one, the latter is used and the rest
    // are not looked at. A region with no such row is absent from the map.
    static constexpr std::string_view providers[] = { "dashscope", "qwen35_flash", "qwen_asr", "dashscope_asr",
        "dashscope_asr_fun" };
    for (const auto& region : regionOrder()) {
        for (auto provider : providers) {
            auto row = m_port.findProviderRow(provider, region);
            if (row && !core::blank(row->apiKey)) {
                keys[region] = row->apiKey;
                break;
            }
        }
    }
    return keys;
}

void RegionControls::probeDashScopeRegions(bool autoSwitch)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // Without a probe function or a task runner the drop-down simply keeps its present labels.
    if (!m_p.probe || !m_p.tasks)
        return;
    // The keys are collected here because the provider rows belong to the UI thread; the task
    // works on its own copy.
    auto keys = regionProbeKeys();
    // The probe is bounded by its own timeout and ends with the controls; a
    // shutdown drops one that has not started and cancels one that has.
    m_p.tasks->post("dashscope_region_probe", core::ShutdownFate::Cancel,
        [weak = weak_from_this(), probe = m_p.probe, ctx = m_probes, queue = m_p.queue, keys, autoSwitch](
            std::stop_token stop) {
            // A child context of its own lets the task be stopped alone, while cancelling m_probes
            // still ends it.
            const core::Context run = ctx.withCancel();
            // Turns the runner's stop request into a context cancel, so a blocking probe can
            // return early. If the stop was already requested, the callback runs at once.
            std::stop_callback quit(stop, [run] { run.cancel(); });
            auto results = probe(run, keys);
            // After a stop the results come from a cancelled run, so they are not shown.
            if (stop.stop_requested())
                return;
            // The keys travel with the results, so a refusal is judged against what was really
            // sent, even if the provider rows changed meanwhile.
            queue->enqueueUI("dashscope_region_probe_result", [weak, results = std::move(results), keys, autoSwitch] {
                if (auto self = weak.lock())
                    self->applyProbeResults(results, keys, autoSwitch);
            });
        });
}

void RegionControls::applyProbeResults(const std::vector<dashscope::ProbeResult>& results,
    const std::map<dashscope::Region, std::string>& keys, bool autoSwitch)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    std::vector<dashscope::ProbeResult> ordered = results;
    // Brings the results into regionOrder, whatever order they arrived in, because the drop-down
    // options are later mapped back to regions by position.
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const auto& a, const auto& b) { return regionIndex(a.region) < regionIndex(b.region); });
    if (m_p.select && !ordered.empty()) {
        std::vector<std::string> labels;
        for (const auto& r : ordered)
            labels.push_back(r.CustomerLabel());
        m_p.select->setOptions(labels);
        // The choice is set again because the option texts have changed. If only one result came
        // while Beijing is current, index 1 is past the end and no selection is made.
        const auto at = static_cast<size_t>(regionIndex(currentRegion()));
        if (at < labels.size())
            m_p.select->setSelectedQuietly(labels[at]);
        m_p.select->refresh();
    }
    bool invalidKey = false;
    for (const auto& r : ordered) {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.latency).count();
        diagPrintf(m_p.diag, "dashscope_region_probe region=%q latency_ms=%d reachable=%t unauthorized=%t err=%v",
            r.region, ms, r.reachable, r.unauthorized, r.err.ok() ? std::string("<nil>") : r.err.message());
        // A refusal counts as a bad key only where a non-blank key was sent. A region probed
        // without one may well answer unauthorized, and that says nothing about the operator's
        // key.
        if (r.unauthorized) {
            auto key = keys.find(r.region);
            if (key != keys.end() && !core::blank(key->second))
                invalidKey = true;
        }
    }
    if (invalidKey)
        m_port.setStatus("状态：翻译服务器密钥已失效，请联系客服处理");
    if (autoSwitch)
        autoSwitchFasterRegion(ordered);
}

void RegionControls::autoSwitchFasterRegion(const std::vector<dashscope::ProbeResult>& results)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    const auto from = currentRegion();
    // The results need not be sorted by speed; the decision gets the current region and compares
    // for itself.
    const auto decision = dashscope::ShouldAutoSwitchRegion(from, results, 80);
    if (!decision.doSwitch)
        return;
    diagPrintf(m_p.diag, "dashscope_region_auto_switch from=%q to=%q reason=%q", from, decision.target, decision.reason);
    m_port.setStatus(core::sprintf("状态：检测到「%s」延迟更低（%s），已自动切换翻译/识别服务器区域，如需固定可在下拉框手动选择",
        dashscope::Label(decision.target), decision.reason));
    switchDashScopeRegion(decision.target);
    // Probes again without automatic switching, so one switch cannot set off another in a loop.
    probeDashScopeRegions(false);
}

void RegionControls::onRegionSelected(const std::string& option)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    switchDashScopeRegion(regionFromSelectOption(option));
    probeDashScopeRegions(false);
}

dashscope::Region RegionControls::regionFromSelectOption(const std::string& option) const
{
    // Position is tried first, because after a probe the options carry the results' own labels,
    // which the plain label table need not know. If the chosen text equals the second option, the
    // result is Beijing.
    if (m_p.select) {
        const auto options = m_p.select->options();
        for (size_t i = 0; i < options.size() && i < regionOrder().size(); ++i)
            if (options[i] == option)
                return regionOrder()[i];
    }
    // Covers a missing drop-down or a text no longer among its options; a text unknown here as
    // well falls back to Singapore.
    auto it = dashscope::regionByLabel.find(std::string(core::trimSpace(option)));
    if (it != dashscope::regionByLabel.end())
        return it->second;
    return std::string(dashscope::Singapore);
}

std::optional<std::string> RegionControls::moveTranslator(const dashscope::Region& region)
{
    if (!m_p.translator)
        return std::nullopt;
    const auto& regions = m_p.regions ? *m_p.regions : dashscope::builtinRegionSettings();
    // A working copy: the translator sees none of the edits below until setConfig.
    translate::RuntimeConfig cfg = m_p.translator->config();
    struct Section {
        translate::ChatCompletionsConfig* cfg;
        std::string_view provider;
        std::string_view name;
    };
    for (const Section& s : { Section { &cfg.DashScope, "dashscope", "DashScope" },
             Section { &cfg.Qwen35Flash, "qwen35_flash", "Qwen3.5-Flash" } }) {
        s.cfg->Region = region;
        // The workspace's default endpoint is set first, and a non-blank endpoint in the provider
        // row replaces it below. So a row with only a key still gets an endpoint in the right
        // region.
        s.cfg->Endpoint = dashscope::LLMEndpointForWorkspace(regions, region, dashscope::DefaultWorkspaceID(regions, region));
        if (!m_port.hasProviderRows())
            continue; // no web service: the keys stay as the file and environment gave them
        auto row = m_port.findProviderRow(s.provider, region);
        if (row && !core::blank(row->apiKey)) {
            s.cfg->APIKey = row->apiKey;
            if (!core::blank(row->endpoint))
                s.cfg->Endpoint = row->endpoint;
            if (!core::blank(row->model))
                s.cfg->Model = row->model;
        } else {
            // The key held so far belonged to the previous region; cleared, it cannot be sent to
            // the new region's endpoint.
            s.cfg->APIKey.clear();
            m_port.log(core::sprintf("[api-config] 后台未启用 %s 翻译的 %s 区域配置，已清空密钥", s.name, dashscope::Label(region)));
        }
    }
    // The record is updated before the provider is reloaded further down, so that the reload finds
    // the new region.
    m_p.translator->setConfig(cfg);
    const auto& hosts = m_p.hosts ? *m_p.hosts : translate::builtinServiceHosts();
    // Only the region goes onto what the file holds: its provider, timeouts
    // and the operator's own keys stay as the user wrote them.
    auto change = [&region](translate::RuntimeConfig& c) {
        c.DashScope.Region = region;
        c.Qwen35Flash.Region = region;
    };
    std::optional<core::UnreadFile> aside;
    if (auto saved = translate::SaveConfig(m_p.environment, m_p.translatorConfigPath, change, hosts, &aside); !saved)
        return "状态：保存翻译区域配置失败 - " + fileFailureWords(saved.error());
    // Other providers do not use the two sections changed here, so they go on running without a
    // reload.
    const std::string provider = m_p.translator->providerID();
    if (provider == "dashscope" || provider == "qwen35_flash") {
        if (auto ok = m_p.translator->setTranslatorProvider("", m_p.prefs, m_p.diag, m_p.domainHint); !ok)
            return "状态：切换翻译服务器区域后重载翻译失败 - " + ok.error().message();
    }
    // A file the save found changed into one that does not read was set
    // aside: told, and it stays readable.
    if (aside)
        return "状态：翻译设置文件 " + setAsideWords(*aside);
    return std::nullopt;
}

void RegionControls::switchDashScopeRegion(std::string_view wanted)
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    // Normalised before the comparison, so another spelling of the current region counts as no
    // change and stops nothing.
    const dashscope::Region region = dashscope::NormalizeRegion(wanted);
    if (region == currentRegion())
        return;
    bool stopped = false;
    if (m_port.asrRunning()) {
        // Only engines served by DashScope depend on the region; a session on another engine goes
        // on undisturbed.
        const std::string id = m_port.engineID();
        if (id == asrEngineQwen || isDashScopeInferenceEngine(id)) {
            m_port.stopASR();
            stopped = true;
        }
    }
    {
        // The lock covers the assignment alone. The calls below may ask for currentRegion(), and
        // the mutex is not recursive, so holding it longer could deadlock.
        std::lock_guard lk(m_mu);
        m_current = region;
    }
    // settleRegion reads this preference back first, so the choice outranks the regions in the
    // settings files.
    if (m_p.prefs)
        m_p.prefs->SetString(prefDashScopeRegion, region);
    m_port.applyRemoteASRProviderConfig(region, true);
    const auto failure = moveTranslator(region);
    if (failure)
        m_port.setStatus(*failure);
    m_port.updateEngineStatusLabel();
    // A failed save or reload stays readable: the closing text would hide it.
    if (failure)
        return;
    const std::string label = dashscope::Label(region);
    // A session stopped above is not started again here, so the text asks the operator to do it.
    m_port.setStatus(stopped ? "状态：已切换翻译服务器区域至 " + label + "，请重新启动 ASR"
                      : "状态：翻译服务器区域已切换至 " + label);
}

} // namespace ui
