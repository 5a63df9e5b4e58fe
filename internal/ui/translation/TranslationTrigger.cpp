/*
 * Counts the runes committed since the last firing and turns each commit into a firing, either
 * posted as a task or returned to the caller. Both commit paths first record the commit, which may
 * arm the max-wait timer, then zero the count and stop the timers. The methods ending in Locked
 * expect the caller to hold mu, which is not recursive.
 */
#include "internal/ui/translation/TranslationTrigger.h"

#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

std::string_view triggerReasonText(TriggerReason reason)
{
    return reason == TriggerReason::MaxWait ? "max_wait" : "pause";
}

TranslationTrigger::TranslationTrigger(core::Clock& clock, Callback onTrigger, core::TaskRunner& tasks)
    : m_clock(clock)
    , m_onTrigger(std::move(onTrigger))
    , m_tasks(tasks)
{
}

TranslationTrigger::~TranslationTrigger()
{
    std::lock_guard lock(mu);
    stopTimersLocked();
}

void TranslationTrigger::stopTimersLocked()
{
    m_pauseTimer.cancel();
    m_pauseTimer = {};
    m_maxWaitTimer.cancel();
    m_maxWaitTimer = {};
    m_maxWaitArmed = false;
    // An expiry armed with number 5 and already waiting for mu finds 6 here and returns without
    // firing.
    ++m_maxWaitSeq;
}

void TranslationTrigger::ensureMaxWaitLocked()
{
    // An armed timer is left running, so the wait is measured from the commit that armed it and
    // later ones do not extend it.
    if (MaxSilence <= core::Duration {} || m_untranslatedRunes <= 0 || m_maxWaitArmed)
        return;
    const std::uint64_t seq = ++m_maxWaitSeq;
    m_maxWaitArmed = true;
    m_maxWaitTimer = m_clock.after(MaxSilence, [this, seq] {
        std::lock_guard lock(mu);
        if (seq != m_maxWaitSeq)
            return;
        m_maxWaitTimer = {};
        m_maxWaitArmed = false;
        if (m_untranslatedRunes > 0)
            fireLocked(TriggerReason::MaxWait);
    });
}

void TranslationTrigger::firedLocked()
{
    m_untranslatedRunes = 0;
    m_lastTranslationTime = m_clock.now();
    stopTimersLocked();
}

void TranslationTrigger::fireLocked(TriggerReason reason)
{
    firedLocked();
    // Without a callback the firing still counts: the runes are already zeroed and the timers
    // stopped.
    if (!m_onTrigger)
        return;
    // A task of its own, so a slow or failing callback never holds the lock
    // or the committing thread; the task boundary catches and logs a failure.
    // A queued firing is skipped at shutdown: nothing would translate it.
    m_tasks.post(taskTranslationTrigger, core::ShutdownFate::Skip, [cb = m_onTrigger, reason] { cb(reason); });
}

void TranslationTrigger::noteCommitLocked(int runes)
{
    m_lastCommitTime = m_clock.now();
    m_untranslatedRunes += runes;
    ensureMaxWaitLocked();
    m_pauseTimer.cancel();
    m_pauseTimer = {};
}

void TranslationTrigger::OnASRCommit(int runes, bool /*sentenceEnd*/)
{
    std::lock_guard lock(mu);
    noteCommitLocked(runes);
    fireLocked(TriggerReason::Pause);
}

TriggerReason TranslationTrigger::takeCommit(int runes, bool /*sentenceEnd*/)
{
    // One hold of mu spans both steps, so the max-wait timer armed by the first cannot fire before
    // the second stops it.
    std::lock_guard lock(mu);
    noteCommitLocked(runes);
    firedLocked();
    return TriggerReason::Pause;
}

void TranslationTrigger::OnTranslationStarted()
{
    // Resets the count and the max-wait timer as a firing does, but posts nothing.
    std::lock_guard lock(mu);
    m_lastTranslationTime = m_clock.now();
    m_untranslatedRunes = 0;
    m_maxWaitTimer.cancel();
    m_maxWaitTimer = {};
    m_maxWaitArmed = false;
    ++m_maxWaitSeq;
}

void TranslationTrigger::Stop()
{
    std::lock_guard lock(mu);
    stopTimersLocked();
}

int TranslationTrigger::untranslatedRunes() const
{
    std::lock_guard lock(mu);
    return m_untranslatedRunes;
}

bool TranslationTrigger::maxWaitPending() const
{
    std::lock_guard lock(mu);
    return m_maxWaitArmed;
}

} // namespace ui
