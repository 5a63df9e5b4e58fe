#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/ui/runtime/TranslationState.h"

// Numbers translation requests by generation and keeps at most one in flight.
// A finished generation stays "active" for a short display grace so that its
// late per-language results still reach the windows; a cancelled one is
// inactive at once. The scheduler also holds the pipeline state that the
// control window's status line shows.
namespace ui {

// How long a completed generation's results may still be shown.
inline constexpr core::Duration translationDisplayGrace = std::chrono::seconds(4);

class TranslationScheduler {
public:
    // Called under the scheduler's lock on every real change of state, so it
    // must not call back into the scheduler; the shell's callback only posts
    // a UI task.
    using StateChangeFn = std::function<void(TranslationState)>;

    struct Request {
        core::Context context;
        std::int64_t generation = 0;
        std::function<void()> cancel;
    };

    explicit TranslationScheduler(core::Clock& clock, StateChangeFn onStateChange = {});
    TranslationScheduler(const TranslationScheduler&) = delete;
    TranslationScheduler& operator=(const TranslationScheduler&) = delete;

    // Cancels every active request, then registers a new one whose context
    // ends at now + timeout.
    Request RequestContext(core::Duration timeout);
    // Cancels every active request and uses up one generation, as a request
    // registered and completed at once would; the state ends idle. Only a
    // real change of state is reported: a cancel that ends where it began
    // reports nothing.
    void CancelAll();
    // Registers a new request only while none is active; nothing otherwise.
    std::optional<Request> RequestContextIfIdle(core::Duration timeout);
    // The request of `generation` has ended; it keeps the display grace. A
    // generation that is not active (cancelled, completed, never issued) is
    // ignored.
    void OnComplete(std::int64_t generation);
    bool IsGenerationActive(std::int64_t generation);
    int ActiveGenerationCount();
    // (a request is active, how long ago the current one started).
    std::pair<bool, core::Duration> InflightInfo();
    void SetState(TranslationState state);

    // The last generation handed out; read without the lock.
    std::int64_t generation() const { return m_generation.load(); }
    TranslationState currentState();

private:
    struct TranslationFlight {
        std::uint64_t utteranceID = 0;
        std::function<void()> cancel;
        core::TimePoint startedAt;
    };

    Request registerFlightLocked(core::Duration timeout, std::uint64_t utteranceID);
    void cancelAllActiveLocked();
    void pruneDisplayGraceLocked(core::TimePoint now);
    void setStateLocked(TranslationState state);

    core::Clock& m_clock;
    std::mutex m_mu;
    std::atomic<std::int64_t> m_generation { 0 };
    std::function<void()> m_currentCancel;
    std::optional<core::TimePoint> m_inflightStarted;
    std::map<std::int64_t, TranslationFlight> m_active;
    std::map<std::int64_t, core::TimePoint> m_displayGrace;
    StateChangeFn m_onStateChange;
    TranslationState m_currentState = TranslationStateIdle;
};

} // namespace ui
