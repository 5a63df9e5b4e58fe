#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/TaskRunner.h"
#include "internal/dashscope/Probe.h"
#include "internal/ui/recognition/ASRControl.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/translation/TranslatorProvider.h"

// The one DashScope region recognition and translation share, as the control
// window shows and changes it: the region drop-down with the latencies of
// the last probe, the operator's choice, and the automatic switch once the
// web service's provider settings arrived.
namespace ui {

class AppContext;

// Both regions probed with these keys until `ctx` ends; blocks, so it runs
// on a background task.
using RegionProbeFn = std::function<std::vector<dashscope::ProbeResult>(const core::Context& ctx,
    const std::map<dashscope::Region, std::string>& keys)>;

// The probe over HTTPS on the context's regions and certificates, six
// seconds at most. It holds its own client, so a probe under way may
// outlive whoever asked for it.
RegionProbeFn httpsRegionProbe(const AppContext& context);

// One provider row of the web service for a region.
struct RegionProviderRow {
    std::string apiKey, endpoint, model;
};

// What the region controls reach around them: the status line and log, the
// web service's provider rows, and recognition's run and engine. UI thread.
class RegionControlsPort {
public:
    virtual ~RegionControlsPort() = default;
    virtual void setStatus(const std::string& text) = 0;
    // The standard log.
    virtual void log(const std::string& text) = 0;
    // False until the web service joins: then no probe key exists and the
    // translator's keys are left as the settings file and environment gave
    // them.
    virtual bool hasProviderRows() const = 0;
    // The web service's provider row of a provider id for a region.
    virtual std::optional<RegionProviderRow> findProviderRow(std::string_view provider, std::string_view region) const = 0;
    // The web service's recognition row of the selected engine, for a region.
    virtual void applyRemoteASRProviderConfig(std::string_view region, bool notice) = 0;
    // Recognition: whether a session runs and with which engine id, its stop
    // and the engine summary label.
    virtual bool asrRunning() const = 0;
    virtual std::string engineID() const = 0;
    virtual void stopASR() = 0;
    virtual void updateEngineStatusLabel() = 0;
};

struct RegionControlsParts {
    UITaskQueue* queue = nullptr;
    core::TaskRunner* tasks = nullptr;
    // Required: the clock of the probes' context.
    core::Clock* clock = nullptr;
    DiagLoggerPtr diag;
    StringPreferenceStore* prefs = nullptr;
    const dashscope::RegionSettings* regions = nullptr;
    // The drop-down (the console's region select).
    ASRSelectPort* select = nullptr;
    // Required; outlives the controls.
    RegionControlsPort* port = nullptr;
    // Both regions probed with these keys; runs on a background task, which
    // holds its own copy. Its context is cancelled when the controls go, so
    // a probe that waits on a silent service does not hold the quit.
    RegionProbeFn probe;

    // Translation: the settings record and its provider, saved to this file
    // (empty: the per-user one).
    TranslatorProviderState* translator = nullptr;
    std::string translatorConfigPath;
    core::Environment environment; // whose home holds the per-user file
    const translate::ServiceHosts* hosts = nullptr;
    // Kept by the translator it reloads.
    std::function<std::string()> domainHint;
};

class RegionControls : public std::enable_shared_from_this<RegionControls> {
public:
    static std::shared_ptr<RegionControls> create(RegionControlsParts parts, dashscope::Region current);
    RegionControls(const RegionControls&) = delete;
    RegionControls& operator=(const RegionControls&) = delete;
    // Cancels the probes under way.
    ~RegionControls();

    // The drop-down on its plain labels with the current one chosen, its
    // handler, and the first probe (no automatic switch).
    void attach();

    // Any thread.
    dashscope::Region currentRegion() const;
    std::string currentRegionLabel() const { return dashscope::Label(currentRegion()); }

    // UI thread.
    void probeDashScopeRegions(bool autoSwitch);
    std::map<dashscope::Region, std::string> regionProbeKeys() const;
    void autoSwitchFasterRegion(const std::vector<dashscope::ProbeResult>& results);
    void onRegionSelected(const std::string& option);
    dashscope::Region regionFromSelectOption(const std::string& option) const;
    void switchDashScopeRegion(std::string_view region);
    // The probe's results as their UI task applies them.
    void applyProbeResults(const std::vector<dashscope::ProbeResult>& results,
        const std::map<dashscope::Region, std::string>& keys, bool autoSwitch);

private:
    RegionControls(RegionControlsParts parts, dashscope::Region current);
    // The translator's DashScope sections moved to the region; the failure
    // text when saving or reloading failed.
    std::optional<std::string> moveTranslator(const dashscope::Region& region);

    RegionControlsParts m_p;
    RegionControlsPort& m_port;
    // Every probe's context; cancelled with the controls.
    const core::Context m_probes;
    mutable std::mutex m_mu; // the current region is read by recognition from its tasks
    dashscope::Region m_current;
};

} // namespace ui
