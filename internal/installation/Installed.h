#pragma once

#include <string>

#include "internal/platform/UninstallEntry.h"

// What the per-user uninstall entry says about the installed program; shared
// by the program, the installer and the uninstaller.
namespace installation {

struct Installation {
    std::string location; // "InstallLocation"
    std::string version;  // "DisplayVersion", empty when missing
    bool found = false;   // the location is set and holds the main program
};

// Any failure (no entry, a damaged one, a location without the program)
// gives an empty Installation.
Installation Installed(const platform::UninstallEntry& entry);

} // namespace installation
