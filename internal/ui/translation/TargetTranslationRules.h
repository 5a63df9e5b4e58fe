#pragma once

#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Error.h"

// The rules of one target's translator call: how long an attempt may take,
// which failures earn the single retry, and the short reason a failure shows.
namespace ui {

// Per attempt: 1.8 s, 2.5 s from 60 characters, 3.0 s from 120; more for
// targets and sources whose providers answer slower; never above 5 s.
// Codes are compared trimmed and lower-cased.
core::Duration targetTranslationTimeout(std::string_view sourceCode, std::string_view targetCode, std::string_view text);

// Whether a failed first attempt is tried once more (lower-cased error text).
bool isRetryableSingleTargetErr(std::string_view lowerErr);

// The reason shown for a failed call ("请求超时", "翻译服务异常", ...); an
// unmatched text longer than 40 bytes is cut (on a character boundary) and
// followed by "...".
std::string formatTranslateErr(const core::Error& err);

// The pause before the retry.
inline constexpr core::Duration singleTargetRetryPause = std::chrono::milliseconds(300);

} // namespace ui
