#pragma once

#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "internal/platform/DataProtector.h"

namespace billing {

// The fixed entropies mixed into protected files: one for the saved login,
// one for locally queued data (pending corrections). Changing either makes
// every file written before unreadable.
inline constexpr std::string_view kSavedLoginEntropy = "simulTalk-saved-login-key-v1.0";
inline constexpr std::string_view kLocalDataEntropy = "simulTalk-local-data-v1.0";
static_assert(kSavedLoginEntropy.size() == 30 && kLocalDataEntropy.size() == 25);

// Protects (protect = true) or unprotects `data` with `entropy`.
core::Result<std::string> dpapiWith(platform::DataProtector& protector, std::string_view data, std::string_view entropy,
    bool protect);

} // namespace billing
