#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Log.h"
#include "internal/core/Sinks.h"

// Collects standard-log lines for the lifetime of the object: the lines of
// this thread and of every task started from it while it lives. It takes
// over the log sink of the thread's sinks (an application context's), or
// enters sinks of its own when the thread has none.
class LogCapture {
public:
    LogCapture()
        : m_sinks(core::currentSinks())
    {
        if (!m_sinks) {
            m_sinks = std::make_shared<core::Sinks>();
            m_scope.emplace(m_sinks);
        }
        m_prev = m_sinks->setLogSink([this](std::string_view line) {
            std::lock_guard lk(m_mu);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { m_sinks->setLogSink(std::move(m_prev)); }

    core::Sinks& sinks() const { return *m_sinks; }

    std::vector<std::string> lines() const
    {
        std::lock_guard lk(m_mu);
        return m_lines;
    }
    // Lines containing `needle`.
    std::vector<std::string> grep(std::string_view needle) const
    {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos)
                out.push_back(l);
        return out;
    }

private:
    std::shared_ptr<core::Sinks> m_sinks;
    std::optional<core::Sinks::Scope> m_scope;
    mutable std::mutex m_mu;
    std::vector<std::string> m_lines;
    core::LogSink m_prev;
};
