/*
 * Reports a call made on the wrong thread, with its source position and a stack trace, on stderr
 * and ends the process.
 */
#include "internal/core/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>

#include "internal/core/Log.h"

namespace core {

void wrongThread(const char* what, std::source_location where)
{
    std::fprintf(stderr, "%s called off its thread at %s:%u (%s)\n%s", what, where.file_name(),
        static_cast<unsigned>(where.line()), where.function_name(), stackTrace().c_str());
    // abort() need not flush streams, so the report goes out first.
    std::fflush(stderr);
    std::abort();
}

} // namespace core
