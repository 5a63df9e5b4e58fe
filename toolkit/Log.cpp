/*
 * Writes a reason, and the cause's message unless the cause is ok, as one line through core::logf.
 */
#include "toolkit/Log.h"

#include "internal/core/Log.h"

namespace toolkit {

void logError(std::string_view reason, const core::Error& cause)
{
    if (cause.ok())
        core::logf("toolkit error: %s", reason);
    else
        core::logf("toolkit error: %s: %s", reason, cause.message());
}

} // namespace toolkit
