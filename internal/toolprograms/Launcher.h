#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/toolprograms/ProgramStarter.h"
#include "internal/platform/MessageBoxes.h"

// The legacy launcher: under the main program's old file name it starts the
// main program beside it with the same arguments.
namespace toolprograms {

// `ownPath`: the launcher's own path, or the error of finding it, when the
// first argument stands in. `argv` includes the program name. The exit code.
int runLauncher(const core::Result<std::filesystem::path>& ownPath, const std::vector<std::string>& argv,
    ProgramStarter& starter, platform::MessageBoxes& boxes);

} // namespace toolprograms
