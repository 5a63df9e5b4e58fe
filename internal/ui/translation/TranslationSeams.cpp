/*
 * Forwards window operations to a WindowOpQueue through the WindowOpPort interface, sharing
 * ownership so that the queue lives at least as long as the port.
 */
#include "internal/ui/translation/TranslationSeams.h"

#include "internal/ui/runtime/WindowOpQueue.h"

namespace ui {

namespace {

class QueueSink final : public WindowOpPort {
public:
    explicit QueueSink(std::shared_ptr<WindowOpQueue> q)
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
        // Without a queue the operation is dropped but the result is still a success, so success
        // alone does not show that fn ran.
        if (!m_queue)
            return {};
        return m_queue->Do(std::move(label), std::move(fn));
    }

private:
    std::shared_ptr<WindowOpQueue> m_queue;
};

} // namespace

std::unique_ptr<WindowOpPort> windowOpPortFor(std::shared_ptr<WindowOpQueue> queue)
{
    return std::make_unique<QueueSink>(std::move(queue));
}

} // namespace ui
