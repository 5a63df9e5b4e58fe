/*
 * Pairs a deque, which holds the order, with a set of the same ids, which spots duplicates without
 * a scan; both change together under one mutex.
 */
#include "internal/ui/translation/PendingUtterances.h"

#include <algorithm>

namespace ui {

void PendingUtteranceQueue::push(std::uint64_t id)
{
    if (id == 0)
        return;
    std::lock_guard lock(m_mu);
    if (m_queued.insert(id).second)
        m_fifo.push_back(id);
}

void PendingUtteranceQueue::pushFront(std::uint64_t id)
{
    if (id == 0)
        return;
    std::lock_guard lock(m_mu);
    // An id in the set is also in the deque, so find cannot return end(). With [5, 7, 9], pushing
    // 9 gives [9, 5, 7].
    if (!m_queued.insert(id).second)
        m_fifo.erase(std::find(m_fifo.begin(), m_fifo.end(), id));
    m_fifo.push_front(id);
}

bool PendingUtteranceQueue::pop(std::uint64_t& id)
{
    std::lock_guard lock(m_mu);
    while (!m_fifo.empty()) {
        std::uint64_t next = m_fifo.front();
        m_fifo.pop_front();
        // Frees the id to be queued again.
        m_queued.erase(next);
        if (next != 0) {
            id = next;
            return true;
        }
    }
    id = 0;
    return false;
}

void PendingUtteranceQueue::reset()
{
    std::lock_guard lock(m_mu);
    m_fifo.clear();
    m_queued = {};
}

std::size_t PendingUtteranceQueue::size() const
{
    std::lock_guard lock(m_mu);
    return m_fifo.size();
}

} // namespace ui
