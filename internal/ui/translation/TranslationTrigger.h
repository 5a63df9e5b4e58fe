#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/TaskRunner.h"

// Decides when a committed source sentence is handed to translation. In this
// system it fires at once ("pause") on every commit; the max-wait timer it
// arms is stopped by that same firing, so its reason never reaches the
// callback.
namespace ui {

// Why the trigger fired: a commit, or the max-wait timer.
enum class TriggerReason { Pause, MaxWait };

// "pause" or "max_wait": the words task names and logs carry.
std::string_view triggerReasonText(TriggerReason reason);

class TranslationTrigger {
public:
    using Callback = std::function<void(TriggerReason)>;

    // The callback runs on a named task of its own ("translation_trigger"),
    // outside the trigger's lock, so it may use the trigger freely.
    // `tasks` runs the callback, each firing a task of its own.
    TranslationTrigger(core::Clock& clock, Callback onTrigger, core::TaskRunner& tasks);
    ~TranslationTrigger();
    TranslationTrigger(const TranslationTrigger&) = delete;
    TranslationTrigger& operator=(const TranslationTrigger&) = delete;

    // A committed sentence of `runes` characters; fires "pause".
    void OnASRCommit(int runes, bool sentenceEnd);
    // The same commit when the caller translates at once itself (the live
    // joint, on the UI thread): the counters and timers move as for a firing,
    // no task is posted, and the reason to translate for is returned.
    TriggerReason takeCommit(int runes, bool sentenceEnd);
    void OnTranslationStarted();
    // Stops the pending timers; counters stay and the next commit fires again.
    void Stop();

    // For the display profiles (applyDisplayProfileToTrigger) and tests: the
    // lock guards every field, these settings included.
    mutable std::mutex mu;
    core::Duration PauseThreshold = std::chrono::milliseconds(900); // kept as a setting; firing ignores it
    core::Duration MaxSilence = std::chrono::seconds(2);
    int LongTextRuneLimit = 24; // kept as a setting; firing ignores it

    // Reads under the lock, for tests and diagnostics.
    int untranslatedRunes() const;
    bool maxWaitPending() const;

private:
    void noteCommitLocked(int runes);
    void firedLocked();
    void ensureMaxWaitLocked();
    void fireLocked(TriggerReason reason);
    void stopTimersLocked();

    core::Clock& m_clock;
    core::TimePoint m_lastCommitTime {};
    core::TimePoint m_lastTranslationTime {};
    int m_untranslatedRunes = 0;
    core::Timer m_pauseTimer;
    core::Timer m_maxWaitTimer;
    bool m_maxWaitArmed = false;
    // Identifies the armed max-wait timer, so an expiry that raced with a
    // stop (its callback already waiting for the lock) does not clear a newer
    // timer or fire after the stop.
    std::uint64_t m_maxWaitSeq = 0;
    Callback m_onTrigger;
    core::TaskRunner& m_tasks;
};

} // namespace ui
