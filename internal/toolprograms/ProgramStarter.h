#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/Result.h"

// How the tools start another program, the arguments as a vector (never a
// shell line): detached and not waited for, or on the tool's own terminal
// and waited for. The programs pass the real starts; tests record the
// requests or start real children.
namespace toolprograms {

struct StartRequest {
    std::filesystem::path program;
    std::vector<std::string> args; // after the program name
    std::filesystem::path workingDir;
};

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Detached: the new process's id.
    virtual core::Result<int> start(const StartRequest& request) = 0;
    // With this process's standard streams, in a session of its own (a
    // Ctrl-C at the terminal does not cut it short), waited for: its exit
    // code. An error when it cannot start or a signal ended it.
    virtual core::Result<int> runAndWait(const StartRequest& request) = 0;
};

} // namespace toolprograms
