#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/Result.h"
#include "internal/core/Task.h"
#include "internal/platform/ChildProcess.h"

namespace platform {

// Shows a file in the desktop's file manager: FileManager1's ShowItems over
// the session bus (through gdbus), else the file's folder through xdg-open,
// both found through the PATH they start with. The path is one argument of
// its own (a URI with every byte outside [A-Za-z0-9/._~-] percent-encoded),
// never part of a command line.
class FileRevealer {
public:
    // `environment`: what the file manager starts from (the application
    // context's); nullopt: what this process was started with.
    explicit FileRevealer(ProcessLauncher& launcher, std::optional<core::Environment> environment = std::nullopt);
    // Returns at once: a file manager may stay as long as the user keeps it,
    // so what waits for it is let go (it reaps the child should it end
    // first) and starts no folder after this.
    ~FileRevealer();

    // Starts the reveal and returns without waiting for the file manager; a
    // failing bus call opens the folder instead, in the background.
    core::Result<> reveal(const std::string& path);
    // Waits for the background waits started so far (tests).
    void wait();

    static std::string fileUri(const std::string& absolutePath);

private:
    // The launcher as the waiters reach it: gone with the revealer, so a
    // waiter let go never starts anything through it.
    struct Launcher {
        explicit Launcher(ProcessLauncher* l)
            : launcher(l)
        {
        }
        std::mutex mu;
        ProcessLauncher* launcher;
    };
    ProcessLauncher& m_launcher;
    const std::shared_ptr<Launcher> m_waiterLauncher;
    const std::optional<core::Environment> m_environment;
    std::mutex m_mu;
    std::list<core::Task> m_tasks;
};

} // namespace platform
