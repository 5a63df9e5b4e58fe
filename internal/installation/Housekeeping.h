#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/platform/UninstallEntry.h"

// Tidying of the installation the program was started from, once at start-up
// on the main thread before any other thread exists: hides the legacy
// launcher, removes the old release's files once the current update helper
// is there, and keeps the uninstall entry's version equal to this build's
// after an update in place. Every failure is ignored: start-up goes on.
namespace installation {

// A path with "." elements, resolvable ".." elements, repeated and trailing
// separators removed. Linux paths keep their letter case.
std::string cleanPath(std::string_view path);

void Housekeeping(const std::filesystem::path& programFolder, std::string_view buildVersion,
    platform::UninstallEntry& entry);
// The same on the uninstall entry of the user `env` names.
void Housekeeping(const core::Environment& env, const std::filesystem::path& programFolder,
    std::string_view buildVersion);

} // namespace installation
