#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>

// Committed utterances waiting for translation, oldest first, each id at most
// once. Any thread.
namespace ui {

class PendingUtteranceQueue {
public:
    // Appends a non-zero id that is not queued yet; 0 and queued ids change
    // nothing.
    void push(std::uint64_t id);
    // Puts an id back in front (an utterance refused while a request was in
    // flight keeps its place ahead of later ones); an id already queued moves
    // to the front.
    void pushFront(std::uint64_t id);
    // The oldest id; false when none waits.
    bool pop(std::uint64_t& id);
    void reset();
    std::size_t size() const;

private:
    mutable std::mutex m_mu;
    std::deque<std::uint64_t> m_fifo;
    std::unordered_set<std::uint64_t> m_queued;
};

} // namespace ui
