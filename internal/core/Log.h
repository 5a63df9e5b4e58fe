#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Format.h"

namespace core {

// The standard log: "YYYY/MM/DD HH:MM:SS message" on standard error, one
// write per line, or to the log sink of the calling thread's sinks
// (core::Sinks, set up by the application context or a test).
void logLine(std::string_view message);

template<class... Args>
void logf(FormatFor<Args...> format, const Args&... args)
{
    logLine(sprintf(format, args...));
}

// Where standard-log lines go instead of standard error (see core::Sinks).
using LogSink = std::function<void(std::string_view line)>;

// A stack trace of the calling thread, one frame a line.
std::string stackTrace();

} // namespace core
