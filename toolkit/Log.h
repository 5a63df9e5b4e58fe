#pragma once

#include <string_view>

#include "internal/core/Error.h"

namespace toolkit {

// The toolkit's error log: one line on the standard log, the reason first,
// then the cause.
void logError(std::string_view reason, const core::Error& cause = {});

} // namespace toolkit
