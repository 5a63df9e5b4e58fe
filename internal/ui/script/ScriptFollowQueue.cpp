/*
 * Passes results to one worker, which calls start() once, then take() and done() in turn, and
 * stop() at the end. The running flag changes only under the queue's lock, so offer() cannot add
 * an item between stop() emptying the queue and the next start().
 */
#include "internal/ui/script/ScriptFollowQueue.h"

namespace ui {

bool ScriptFollowQueue::offer(ScriptFollowItem item)
{
    auto s = m_state.lock();
    if (!m_running.load())
        return false;
    // Only the last entry is ever replaced: interim, final, interim stay three entries, and a
    // further interim replaces the third.
    if (!item.final && !s->queue.empty() && !s->queue.back().final)
        s->queue.back() = std::move(item);
    else
        s->queue.push_back(std::move(item));
    m_cv.notify_all();
    return true;
}

void ScriptFollowQueue::start()
{
    auto s = m_state.lock();
    m_running.store(true);
}

std::optional<ScriptFollowItem> ScriptFollowQueue::take(std::stop_token st)
{
    auto s = m_state.lock();
    s.wait(m_cv, st, [](const State& v) { return !v.held && !v.queue.empty(); });
    if (st.stop_requested())
        return std::nullopt;
    ScriptFollowItem item = std::move(s->queue.front());
    s->queue.pop_front();
    s->busy = true;
    return item;
}

void ScriptFollowQueue::done()
{
    auto s = m_state.lock();
    s->busy = false;
    m_cv.notify_all();
}

void ScriptFollowQueue::stop()
{
    auto s = m_state.lock();
    m_running.store(false);
    s->queue.clear();
    m_cv.notify_all();
}

void ScriptFollowQueue::hold(bool hold)
{
    auto s = m_state.lock();
    s->held = hold;
    m_cv.notify_all();
}

void ScriptFollowQueue::waitIdle()
{
    auto s = m_state.lock();
    s.wait(m_cv, [this](const State& v) { return !m_running.load() || (!v.busy && v.queue.empty()); });
}

} // namespace ui
