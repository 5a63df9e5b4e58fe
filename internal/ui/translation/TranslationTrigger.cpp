#include "internal/ui/translation/TranslationTrigger.h"

#include "internal/core/Task.h"
#include "internal/ui/translation/TranslationTaskNames.h"

namespace ui {

std::string_view triggerReasonText(TriggerReason reason)
{
    return reason == TriggerReason::MaxWait ? "max_wait" : "pause";
}

TranslationTrigger::TranslationTrigger(core::Clock& clock, Callback onTrigger)
    : m_clock(clock)
    , m_onTrigger(std::move(onTrigger))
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
    ++m_maxWaitSeq;
}

void TranslationTrigger::ensureMaxWaitLocked()
{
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

void TranslationTrigger::fireLocked(TriggerReason reason)
{
    m_untranslatedRunes = 0;
    m_lastTranslationTime = m_clock.now();
    stopTimersLocked();
    if (!m_onTrigger)
        return;
    // A task of its own, so a slow or failing callback never holds the lock
    // or the committing thread; goNamed catches and logs a failure.
    core::goNamed(std::string(taskTranslationTrigger), [cb = m_onTrigger, reason] { cb(reason); }).detach();
}

void TranslationTrigger::OnASRCommit(int runes, bool /*sentenceEnd*/)
{
    std::lock_guard lock(mu);
    m_lastCommitTime = m_clock.now();
    m_untranslatedRunes += runes;
    ensureMaxWaitLocked();
    m_pauseTimer.cancel();
    m_pauseTimer = {};
    fireLocked(TriggerReason::Pause);
}

void TranslationTrigger::OnTranslationStarted()
{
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
