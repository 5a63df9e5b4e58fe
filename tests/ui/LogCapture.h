#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Log.h"

// Collects standard-log lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture()
    {
        m_prev = core::setLogSink([this](std::string_view line) {
            std::lock_guard lk(m_mu);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { core::setLogSink(std::move(m_prev)); }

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
    mutable std::mutex m_mu;
    std::vector<std::string> m_lines;
    core::LogSink m_prev;
};
