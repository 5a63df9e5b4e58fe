#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Task.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/RuntimeFigures.h"
#include "internal/ui/runtime/SloLatencyWindow.h"
#include "internal/ui/runtime/SloStatus.h"

// Every 5 s, the health of the live interpretation in one log line and in
// the console's diagnostics label; every 60 s, the service-quality window.
//
// Threads: tick() runs on the "runtime_diag_ticker" task (or a test's
// thread); it owns the window snapshot and the status texts and hands copies
// to the "diag_refresh" UI task, which alone touches the label. Its stop
// fate is Cancel: the loop watches its stop token between ticks.
namespace ui {

class UITaskQueue;

inline constexpr const char* diagLabelInitialText = "诊断：初始化中";
inline constexpr const char* diagLabelNoLoggerText = "诊断：日志初始化失败，仅显示实时指标";
inline constexpr const char* sloStatusInitialText = "服务质量：等待统计窗口";
inline constexpr const char* sloBoardInitialText = "SLO看板：等待统计窗口";
inline constexpr const char* sloEnabledLine = "slo_window_enabled window_s=60 target_success>=85 target_failed<=15 "
                                              "target_timeout<=5 flush<35 noop_delta>0 first_target_p95<900";

// What the label reads right after the ticker starts: the log's path, or the
// note that only live figures are shown.
std::string diagLabelStartText(const DiagLoggerPtr& logger);

// Where the ticker reads from and where its text goes. A source left as it
// is reads as zeros (or an empty text); the shell's port reads the roads it
// built. The figures are read on the ticker's task; targetStatusText and
// setLabel run on the UI thread, inside "diag_refresh".
class DiagnosticsPort {
public:
    virtual ~DiagnosticsPort() = default;
    virtual TranslationFigures translation() const { return {}; }
    // Costs of the translation road's first-display samples not older than
    // the span, read under that road's lock.
    virtual std::vector<std::uint64_t> firstDisplayCosts(core::Duration) const { return {}; }
    virtual AudienceFigures audience() const { return {}; }
    virtual MemoryFigures memory() const { return readProcessMemory(); }
    virtual std::string targetStatusText() const { return {}; }
    virtual void setLabel(const std::string&) { }
};

struct DiagnosticsSources {
    UITaskQueue* queue = nullptr; // also where "diag_refresh" is posted
    // Absent: figures read as zeros and no label is refreshed. Held by the
    // ticker's "diag_refresh" tasks too.
    std::shared_ptr<DiagnosticsPort> port;
    const SloLatencyWindow* sentenceEnd = nullptr;
    const SloLatencyWindow* preview = nullptr;
};

class DiagnosticsTicker {
public:
    static constexpr core::Duration tickPeriod = std::chrono::seconds(5);
    static constexpr core::Duration windowSpan = std::chrono::seconds(60);

    // The first window closes at the first tick 60 s after construction.
    DiagnosticsTicker(core::Clock& clock, DiagLoggerPtr logger, DiagnosticsSources sources);
    DiagnosticsTicker(const DiagnosticsTicker&) = delete;
    DiagnosticsTicker& operator=(const DiagnosticsTicker&) = delete;

    // Writes the fixed "slo_window_enabled" line (standard log without a
    // logger).
    void announce() const;
    // One 5-second step: figures, lines, maybe a window, the label task.
    void tick();
    // announce, then tick every 5 s until `stop` is requested; the body of
    // the task, for a shell that runs its tasks its own way.
    void run(std::stop_token stop);
    // run() as the named task "runtime_diag_ticker". The ticker must outlive
    // the task.
    [[nodiscard]] core::Task start();

    std::string statusKey() const;
    std::string statusText() const;
    std::string boardText() const;
    std::uint64_t windowsClosed() const;

private:
    void closeWindow(const TranslationFigures& t, const AudienceFigures& a, core::TimePoint now);
    void writeLine(const std::string& line) const;

    core::Clock& m_clock;
    DiagLoggerPtr m_logger;
    DiagnosticsSources m_sources;

    // Touched only by tick().
    core::TimePoint m_windowStart;
    SloWindowDeltas m_snapshot; // counter values when the last window closed

    // Written by tick(), read by the accessors.
    mutable std::mutex m_mu;
    std::string m_statusKey;
    std::string m_statusText = sloStatusInitialText;
    std::string m_boardText = sloBoardInitialText;
    std::uint64_t m_windowsClosed = 0;
};

} // namespace ui
