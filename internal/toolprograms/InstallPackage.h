#pragma once

#include <memory>

#include "internal/core/Environment.h"
#include "internal/toolprograms/Uninstaller.h"

namespace toolprograms {

// The install package of the user `env` names: the uninstall entry, links,
// menu folder, in-use check and removal.
std::unique_ptr<InstallPackage> installPackage(core::Environment env);

} // namespace toolprograms
