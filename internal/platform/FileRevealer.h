#pragma once

#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/Result.h"
#include "internal/core/Task.h"
#include "internal/platform/ChildProcess.h"

namespace platform {

// Shows a file in the desktop's file manager: FileManager1's ShowItems over
// the session bus (through gdbus), else the file's folder through xdg-open.
// The path is one argument of its own (a URI with every byte outside
// [A-Za-z0-9/._~-] percent-encoded), never part of a command line.
class FileRevealer {
public:
    // `environment`: what the file manager starts from (the application
    // context's); nullopt: what this process was started with.
    explicit FileRevealer(ProcessLauncher& launcher, std::optional<core::Environment> environment = std::nullopt);
    ~FileRevealer();

    // Starts the reveal and returns without waiting for the file manager; a
    // failing bus call opens the folder instead, in the background.
    core::Result<> reveal(const std::string& path);
    // Waits for the background waits started so far (tests).
    void wait();

    static std::string fileUri(const std::string& absolutePath);

private:
    ProcessLauncher& m_launcher;
    const std::optional<core::Environment> m_environment;
    std::mutex m_mu;
    std::list<core::Task> m_tasks;
};

} // namespace platform
