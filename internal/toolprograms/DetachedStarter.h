#pragma once

#include <memory>

#include "internal/core/Environment.h"
#include "internal/toolprograms/ProgramStarter.h"

namespace toolprograms {

// Starts programs detached (a session of their own, not waited for) or
// waited for on the tool's terminal, each with exactly the environment
// `env`: the one the tool was started with.
std::unique_ptr<ProgramStarter> detachedStarter(core::Environment env);

} // namespace toolprograms
