#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/ui/runtime/StatusLine.h"

// A status line that keeps every text it was given, answers and failures
// in order; the failures apart; and each failure that ended, with the words
// it had then: by its source, as the program's line keeps them.
class RecordingStatusLine : public ui::StatusLine {
public:
    void setStatusText(const std::string& t) override { texts.push_back(t); }
    void fail(const ui::StatusSource& source, const std::string& t) override
    {
        texts.push_back(t);
        held.push_back(t);
        m_failing[source.key] = t;
    }
    void recover(const ui::StatusSource& source) override
    {
        if (auto it = m_failing.find(source.key); it != m_failing.end()) {
            released.push_back(it->second);
            m_failing.erase(it);
        }
    }
    std::string last() const { return texts.empty() ? std::string() : texts.back(); }
    // The failure of `source` that holds now; empty when none does.
    std::string failing(const ui::StatusSource& source) const
    {
        auto it = m_failing.find(source.key);
        return it == m_failing.end() ? std::string() : it->second;
    }
    std::size_t failingCount() const { return m_failing.size(); }

    std::vector<std::string> texts, held, released;

private:
    std::map<std::string, std::string> m_failing;
};
