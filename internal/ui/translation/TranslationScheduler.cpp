/*
 * Hands out a numbered, cancellable context for each translation request and tracks which numbers
 * may still show results. A generation is active from registration until OnComplete, then stays
 * displayable for a short grace period; cancelling removes it at once. Methods ending in Locked
 * expect the caller to hold m_mu, which guards the flights, the grace list and the state together.
 */
#include "internal/ui/translation/TranslationScheduler.h"

#include <vector>

namespace ui {

TranslationScheduler::TranslationScheduler(core::Clock& clock, StateChangeFn onStateChange)
    : m_clock(clock)
    , m_onStateChange(std::move(onStateChange))
{
}

void TranslationScheduler::setStateLocked(TranslationState state)
{
    // Only real changes are reported, so replacing a running request does not announce Translating
    // twice. The callback runs while m_mu is held, and a slow one delays other scheduler calls.
    if (state == m_currentState)
        return;
    m_currentState = state;
    if (m_onStateChange)
        m_onStateChange(state);
}

TranslationScheduler::Request TranslationScheduler::registerFlightLocked(core::Duration timeout, std::uint64_t utteranceID)
{
    // fetch_add returns the old value, so the 1 makes gen the new one: a counter at 4 becomes 5
    // and the request gets 5.
    const std::int64_t gen = m_generation.fetch_add(1) + 1;
    core::Context ctx = core::Context::background(m_clock).withTimeout(timeout);
    std::function<void()> cancel = [ctx] { ctx.cancel(); };
    const core::TimePoint now = m_clock.now();
    m_active[gen] = TranslationFlight { utteranceID, cancel, now };
    m_currentCancel = cancel;
    m_inflightStarted = now;
    setStateLocked(TranslationStateTranslating);
    return Request { std::move(ctx), gen, std::move(cancel) };
}

void TranslationScheduler::cancelAllActiveLocked()
{
    if (m_active.empty())
        return;
    // The cancel functions are copied out so that the flights are already cleared when the first
    // one runs. The state is left to the caller, which either registers a new flight or goes idle.
    std::vector<std::function<void()>> cancels;
    cancels.reserve(m_active.size());
    for (auto& [gen, flight] : m_active)
        cancels.push_back(flight.cancel);
    m_active.clear();
    m_displayGrace.clear();
    m_currentCancel = nullptr;
    m_inflightStarted.reset();
    for (auto& c : cancels) {
        if (c)
            c();
    }
}

TranslationScheduler::Request TranslationScheduler::RequestContext(core::Duration timeout)
{
    std::lock_guard lock(m_mu);
    // Cancelling and registering happen under one lock, so no other request can slip in between.
    cancelAllActiveLocked();
    return registerFlightLocked(timeout, 0);
}

void TranslationScheduler::CancelAll()
{
    std::lock_guard lock(m_mu);
    cancelAllActiveLocked();
    // Uses up a number of its own: after generation 7 the counter moves to 8 and the next request
    // gets 9.
    m_generation.fetch_add(1);
    setStateLocked(TranslationStateIdle);
}

std::optional<TranslationScheduler::Request> TranslationScheduler::RequestContextIfIdle(core::Duration timeout)
{
    std::lock_guard lock(m_mu);
    if (!m_active.empty())
        return std::nullopt;
    return registerFlightLocked(timeout, 0);
}

void TranslationScheduler::pruneDisplayGraceLocked(core::TimePoint now)
{
    // The erase result is the next valid iterator, so the loop advances by itself only when it
    // keeps an entry.
    for (auto it = m_displayGrace.begin(); it != m_displayGrace.end();) {
        if (now - it->second > translationDisplayGrace)
            it = m_displayGrace.erase(it);
        else
            ++it;
    }
}

void TranslationScheduler::OnComplete(std::int64_t generation)
{
    std::lock_guard lock(m_mu);
    auto it = m_active.find(generation);
    // A cancelled or already completed generation is no longer listed, so a late completion gives
    // it no grace period and leaves the state alone.
    if (it == m_active.end())
        return;
    m_active.erase(it);
    const core::TimePoint now = m_clock.now();
    // Results queued just before the completion can still be shown during the grace period.
    m_displayGrace[generation] = now;
    pruneDisplayGraceLocked(now);
    if (!m_active.empty()) {
        // The current cancel function and start time move to the flight started last; on equal
        // times the one visited later wins. The state stays Translating until no flight is left.
        auto latest = m_active.begin();
        for (auto f = m_active.begin(); f != m_active.end(); ++f) {
            if (f->second.startedAt >= latest->second.startedAt)
                latest = f;
        }
        m_currentCancel = latest->second.cancel;
        m_inflightStarted = latest->second.startedAt;
        return;
    }
    m_currentCancel = nullptr;
    m_inflightStarted.reset();
    setStateLocked(TranslationStateIdle);
}

bool TranslationScheduler::IsGenerationActive(std::int64_t generation)
{
    if (generation <= 0)
        return false;
    std::lock_guard lock(m_mu);
    if (m_active.contains(generation))
        return true;
    const core::TimePoint now = m_clock.now();
    pruneDisplayGraceLocked(now);
    auto it = m_displayGrace.find(generation);
    // The limit itself still counts, matching the pruning, which removes only entries older than
    // the grace period.
    return it != m_displayGrace.end() && now - it->second <= translationDisplayGrace;
}

int TranslationScheduler::ActiveGenerationCount()
{
    std::lock_guard lock(m_mu);
    return static_cast<int>(m_active.size());
}

std::pair<bool, core::Duration> TranslationScheduler::InflightInfo()
{
    std::lock_guard lock(m_mu);
    if (m_active.empty())
        return { false, core::Duration {} };
    // Without a recorded start the current time stands in, which gives a duration of about zero.
    const core::TimePoint started = m_inflightStarted.value_or(m_clock.now());
    return { true, m_clock.now() - started };
}

void TranslationScheduler::SetState(TranslationState state)
{
    std::lock_guard lock(m_mu);
    setStateLocked(state);
}

TranslationState TranslationScheduler::currentState()
{
    std::lock_guard lock(m_mu);
    return m_currentState;
}

} // namespace ui
