// The follow worker: the pass over the script, which may take milliseconds
// on a long script, runs here instead of in the recognition side's UI
// tasks, so a frame never waits for it; what it decides is shown by one UI
// task per result, in the order the results arrived.
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

bool SpeechScriptManager::followsOnWorker() const
{
    // Following waits for a display of its pushes; until script mode is
    // joined to one, results keep the direct road.
    return m_follow.running() && m_core.enabledNow.load() && m_core.host();
}

bool SpeechScriptManager::handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
    std::string language, bool final)
{
    return m_follow.offer(ScriptFollowItem { std::move(sink), ticket, std::move(text), std::move(language), final });
}

void SpeechScriptManager::runFollowWorker(std::stop_token st)
{
    m_follow.start();
    while (auto item = m_follow.take(st)) {
        followOne(std::move(*item));
        m_follow.done();
    }
    m_follow.stop();
}

void SpeechScriptManager::followOne(ScriptFollowItem item)
{
    auto sink = item.sink.lock();
    if (!sink)
        return;
    FollowPass pass;
    {
        const ScriptHostFacts facts = m_core.facts();
        auto held = m_core.hold();
        if (held->closed)
            return;
        if (m_core.host())
            pass = recognize(*held, facts, item.lang, item.text, item.final);
    }
    const bool verdict = item.final ? pass.handled && !pass.keep : !pass.handled || pass.keep;
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    sink->postFollowTask(
        [weak, pushes = std::move(pass.pushes), sinkRef = item.sink, ticket = item.ticket, final = item.final,
            verdict] {
            if (auto self = weak.lock()) {
                self->flushReveals();
                self->m_pushes.showPushes(pushes);
            }
            if (auto s = sinkRef.lock())
                s->followDone(ticket, final, verdict);
        });
}

void SpeechScriptManager::holdFollowWorker(bool hold)
{
    m_follow.hold(hold);
}

void SpeechScriptManager::waitFollowIdle()
{
    m_follow.waitIdle();
}

} // namespace ui
