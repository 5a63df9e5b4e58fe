#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace asr {

// Cuts a byte stream into lines at LF, dropping a CR before the LF. A line
// longer than the limit is reported once and skipped up to its LF, and
// splitting goes on after it: a reader that stopped there would leave the
// writer blocked on a full pipe.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLine)
        : m_max(maxLine)
    {
    }

    // Calls onLine(line) for each complete line and onTooLong() once for
    // each line over the limit. Either may return false to stop; feed then
    // returns false too.
    template<class OnLine, class OnTooLong>
    bool feed(std::string_view data, OnLine&& onLine, OnTooLong&& onTooLong)
    {
        while (!data.empty()) {
            auto nl = data.find('\n');
            auto part = data.substr(0, nl);
            if (m_skipping) {
                if (nl == std::string_view::npos)
                    return true;
                m_skipping = false;
            } else if (m_buf.size() + part.size() > m_max) {
                m_buf.clear();
                m_skipping = nl == std::string_view::npos;
                if (!onTooLong())
                    return false;
            } else {
                m_buf.append(part);
                if (nl != std::string_view::npos) {
                    if (!m_buf.empty() && m_buf.back() == '\r')
                        m_buf.pop_back();
                    std::string line;
                    line.swap(m_buf);
                    if (!onLine(std::string_view(line)))
                        return false;
                }
            }
            if (nl == std::string_view::npos)
                return true;
            data.remove_prefix(nl + 1);
        }
        return true;
    }

    // At the end of the stream: a last line without LF.
    template<class OnLine>
    void finish(OnLine&& onLine)
    {
        if (!m_skipping && !m_buf.empty()) {
            if (m_buf.back() == '\r')
                m_buf.pop_back();
            std::string line;
            line.swap(m_buf);
            onLine(std::string_view(line));
        }
        m_buf.clear();
        m_skipping = false;
    }

private:
    const std::size_t m_max;
    std::string m_buf;
    bool m_skipping = false;
};

} // namespace asr
