/*
 * Stamps log lines with local time and offers them to the current sinks, falling back to standard
 * error when no sink takes them. It also renders the calling thread's stack as text.
 */
#include "internal/core/Log.h"

#include <ctime>
#include <execinfo.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/core/Sinks.h"

namespace core {

void logLine(std::string_view message)
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, message);
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    if (const auto& sinks = currentSinks(); sinks && sinks->write(line))
        return;
    // One write per line: the kernel keeps a short line whole even when
    // threads write at once.
    std::size_t off = 0;
    // A partial write continues from where it stopped; an error drops the rest of the line.
    while (off < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
        if (n <= 0)
            break;
        off += static_cast<std::size_t>(n);
    }
}

std::string stackTrace()
{
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** names = ::backtrace_symbols(frames, n);
    std::string out;
    // Frame 0 is this function itself, so the trace starts at its caller.
    for (int i = 1; i < n; ++i) {
        out += names ? names[i] : "?";
        out += '\n';
    }
    std::free(names);
    return out;
}

} // namespace core
