// The follow worker: the pass over the script, which may take milliseconds
// on a long script, runs here instead of in the recognition side's UI
// tasks, so a frame never waits for it; what it decides is shown by one UI
// task per result, in the order the results arrived.
#include "internal/ui/script/ScriptFollow.h"

namespace ui {

bool ScriptFollower::followsOnWorker() const
{
    // Following waits for a display of its pushes; until script mode is
    // joined to one, results keep the direct road.
    return m_follow.running() && m_core.enabledNow.load() && m_core.host();
}

bool ScriptFollower::handOver(std::weak_ptr<ScriptFollowPort> sink, std::uint64_t ticket, std::string text,
    std::string language, bool final)
{
    return m_follow.offer(ScriptFollowItem { std::move(sink), ticket, std::move(text), std::move(language), final });
}

void ScriptFollower::runWorker(std::stop_token st)
{
    m_follow.start();
    while (auto item = m_follow.take(st)) {
        followOne(std::move(*item));
        m_follow.done();
    }
    m_follow.stop();
}

void ScriptFollower::followOne(ScriptFollowItem item)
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
    sink->postFollowTask(
        [this, owner = m_core.owner(), pushes = std::move(pass.pushes), sinkRef = item.sink, ticket = item.ticket,
            final = item.final, verdict] {
            if (auto alive = owner.lock()) {
                m_pushes.flushReveals();
                m_pushes.showPushes(pushes);
            }
            if (auto s = sinkRef.lock())
                s->followDone(ticket, final, verdict);
        });
}

void ScriptFollower::holdWorker(bool hold)
{
    m_follow.hold(hold);
}

void ScriptFollower::waitIdle()
{
    m_follow.waitIdle();
}

} // namespace ui
