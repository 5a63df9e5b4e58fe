#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-way gate between a test and a fake server's handler thread. Declare
// it before the server, so that the server's threads are joined before the
// gate goes away.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mu);
        m_open = true;
        m_cv.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mu);
        return m_cv.wait_for(lock, timeout, [&] { return m_open; });
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_open = false;
};
