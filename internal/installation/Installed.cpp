/*
 * Turns the uninstall entry into an Installation that counts as found only when its location holds
 * the main program as a regular file; any earlier return hands back an empty one, without even the
 * version.
 */
#include "internal/installation/Installed.h"

#include <system_error>

#include "internal/core/Strings.h"
#include "internal/installation/ProgramNames.h"

namespace installation {

Installation Installed(const platform::UninstallEntry& entry)
{
    auto values = entry.values();
    if (!values)
        return {};
    Installation out;
    if (auto it = values->find(std::string(platform::uninstallValueLocation)); it != values->end())
        out.location = it->second;
    if (auto it = values->find(std::string(platform::uninstallValueVersion)); it != values->end())
        out.version = it->second;
    // A location the system would read otherwise (cut at a NUL) is none.
    if (out.location.empty() || core::hasControlCharacter(out.location))
        return {};
    std::error_code ec;
    // Taking an error code keeps a missing path from throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::path(out.location) / mainProgramName, ec))
        return {};
    out.found = true;
    return out;
}

} // namespace installation
