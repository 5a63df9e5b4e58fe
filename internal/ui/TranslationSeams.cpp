/*
 * Adapts a window operation queue to the windowOpSink interface and shares its ownership, so the
 * queue lives at least as long as the sink.
 */
#include "internal/ui/TranslationSeams.h"

#include "internal/ui/WindowOpQueue.h"

namespace ui {

namespace {

class queueSink final : public windowOpSink {
public:
    explicit queueSink(std::shared_ptr<windowOpQueue> q)
        : m_queue(std::move(q))
    {
    }
    void Enqueue(std::string label, std::function<void()> fn) override
    {
        if (m_queue)
            m_queue->Enqueue(std::move(label), std::move(fn));
    }
    core::Result<> Do(std::string label, std::function<void()> fn) override
    {
        // Without a queue fn does not run, and the default result is returned; Enqueue drops its
        // work likewise.
        if (!m_queue)
            return {};
        return m_queue->Do(std::move(label), std::move(fn));
    }

private:
    std::shared_ptr<windowOpQueue> m_queue;
};

} // namespace

std::unique_ptr<windowOpSink> windowOpSinkFor(std::shared_ptr<windowOpQueue> queue)
{
    return std::make_unique<queueSink>(std::move(queue));
}

} // namespace ui
