#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Result.h"

namespace translate {

// Cuts a byte stream into lines as it arrives: a line ends at a line feed,
// a carriage return right before it is dropped, and the last line needs no
// line feed. A line longer than the cap is an error, so a peer cannot make
// us buffer without bound.
class LineSplitter {
public:
    static constexpr std::size_t InitialBuffer = 64 * 1024;
    static constexpr std::size_t MaxLine = 1024 * 1024;

    // Returns true to stop reading.
    using LineFn = std::function<bool(std::string_view line)>;

    explicit LineSplitter(std::size_t maxLine = MaxLine);

    // Feeds bytes; true when a line handler asked to stop.
    core::Result<bool> feed(std::string_view bytes, const LineFn& onLine);
    // Delivers a last line without a line feed.
    core::Result<bool> finish(const LineFn& onLine);

private:
    core::Result<bool> tooLong();

    std::size_t m_maxLine;
    std::string m_pending;
};

inline const core::Error ErrLineTooLong { "stream line too long" };

} // namespace translate
