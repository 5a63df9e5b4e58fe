#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/core/Result.h"

namespace core {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2026-03-01T09:30:00+08:00", "2026-03-01T01:30:00.250Z": a full date, 'T'
// (or 't'), a time with an optional fraction of 1 to 9 digits, and 'Z' (or
// 'z') or a "+hh:mm"/"-hh:mm" offset. Every field is range-checked (no leap
// second); trailing text is an error.
// A moment outside what SysTime holds (before 1677-09-21, after 2262-04-11,
// as in the "never" of 9999-12-31) reads as SysTime::min() or max().
Result<SysTime> parseRfc3339(std::string_view text);

// UTC with 'Z' and whole seconds (the fraction dropped towards the past):
// "2026-03-01T01:30:00Z". Every time point formats, the clamped ends too.
std::string formatRfc3339(SysTime t);

} // namespace core
