#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/Result.h"

// How the tools start another program: detached, not waited for, the
// arguments as a vector (never a shell line). The programs pass the real
// detached start; tests record the requests or start real children.
namespace installtools {

struct StartRequest {
    std::filesystem::path program;
    std::vector<std::string> args; // after the program name
    std::filesystem::path workingDir;
};

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // The new process's id.
    virtual core::Result<int> start(const StartRequest& request) = 0;
};

} // namespace installtools
