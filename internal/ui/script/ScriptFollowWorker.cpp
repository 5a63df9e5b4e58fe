// The follow worker: the pass over the script, which may take milliseconds
// on a long script, runs here instead of in the recognition side's UI
// tasks, so a frame never waits for it; what it decides is shown by one UI
// task per result, in the order the results arrived.
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

bool SpeechScriptManager::followsOnWorker() const
{
    // Following waits for a display of its pushes; until the shell gives
    // one, results keep the direct road.
    return m_followRunning.load() && m_enabledNow.load() && m_host;
}

bool SpeechScriptManager::handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
    std::string language, bool final)
{
    std::lock_guard g(m_followMu);
    if (!m_followRunning.load())
        return false;
    FollowItem item { std::move(sink), ticket, std::move(text), std::move(language), final };
    // Only the newest interim can still be shown; a final is never merged.
    if (!final && !m_followQueue.empty() && !m_followQueue.back().final)
        m_followQueue.back() = std::move(item);
    else
        m_followQueue.push_back(std::move(item));
    m_followCv.notify_all();
    return true;
}

void SpeechScriptManager::runFollowWorker(std::stop_token st)
{
    {
        std::lock_guard g(m_followMu);
        m_followRunning.store(true);
    }
    for (;;) {
        FollowItem item;
        {
            std::unique_lock l(m_followMu);
            m_followCv.wait(l, st, [&] { return !m_followHeld && !m_followQueue.empty(); });
            if (st.stop_requested())
                break;
            item = std::move(m_followQueue.front());
            m_followQueue.pop_front();
            m_followBusy = true;
        }
        followOne(std::move(item));
        std::lock_guard g(m_followMu);
        m_followBusy = false;
        m_followCv.notify_all();
    }
    std::lock_guard g(m_followMu);
    m_followRunning.store(false);
    m_followQueue.clear();
    m_followCv.notify_all();
}

void SpeechScriptManager::followOne(FollowItem item)
{
    auto sink = item.sink.lock();
    if (!sink)
        return;
    FollowPass pass;
    {
        std::lock_guard g(m_mu);
        if (m_closed)
            return;
        if (m_host)
            pass = recognizeLocked(item.lang, item.text, item.final);
    }
    const bool verdict = item.final ? pass.handled && !pass.keep : !pass.handled || pass.keep;
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    sink->postFollowTask(
        [weak, pushes = std::move(pass.pushes), sinkRef = item.sink, ticket = item.ticket, final = item.final,
            verdict] {
            if (auto self = weak.lock()) {
                self->flushReveals();
                self->showPushes(pushes);
            }
            if (auto s = sinkRef.lock())
                s->followDone(ticket, final, verdict);
        });
}

void SpeechScriptManager::holdFollowWorker(bool hold)
{
    std::lock_guard g(m_followMu);
    m_followHeld = hold;
    m_followCv.notify_all();
}

void SpeechScriptManager::waitFollowIdle()
{
    std::unique_lock l(m_followMu);
    m_followCv.wait(l, [&] { return !m_followRunning.load() || (!m_followBusy && m_followQueue.empty()); });
}

} // namespace ui
