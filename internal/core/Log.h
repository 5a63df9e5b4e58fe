#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Format.h"

namespace core {

// The standard log: "YYYY/MM/DD HH:MM:SS message" on standard error, one
// write per line. Tests may redirect it.
void logLine(std::string_view message);

template<class... Args>
void logf(std::string_view format, const Args&... args)
{
    logLine(sprintf(format, args...));
}

// Replaces where standard-log lines go (nullptr restores standard error).
// Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

// A stack trace of the calling thread, one frame a line.
std::string stackTrace();

} // namespace core
