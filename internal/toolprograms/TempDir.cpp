/*
 * Resolves the temporary folder anew on each call, without creating or checking it.
 */
#include "internal/toolprograms/TempDir.h"

namespace toolprograms {

std::filesystem::path tempDir(const core::Environment& env)
{
    auto dir = env.value("TMPDIR");
    return dir.empty() ? std::filesystem::path("/tmp") : std::filesystem::path(dir);
}

} // namespace toolprograms
