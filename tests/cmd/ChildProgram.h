#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "internal/core/Result.h"

// A program started as a child of the test: HOME (and the XDG folders) in a
// temporary folder, its output in a log file there, and, when asked for, the
// test control channel's socket inherited. Requests wait for their reply with
// a hang guard only.
namespace cmdtest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct ChildOptions {
    fs::path program;
    std::vector<std::string> args;
    fs::path home;           // becomes HOME; XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME live inside it, caches in .cache
    std::string display;     // DISPLAY; empty: inherited
    fs::path workingDir;     // empty: the test's own
    bool channel = true;     // pass the control channel's socket
    std::vector<std::pair<std::string, std::string>> env; // further variables
    // A folder the child cannot write, as an installation on a read-only
    // system: for root, whom no permission stops, the child runs in a mount
    // namespace of its own where the folder is bound read-only (nothing
    // changes for the rest of the machine); anyone else is held by the
    // folder's own permissions, which the test sets.
    fs::path readOnlyFolder;
    // Started as `nohup` starts a program: SIGHUP ignored from the start.
    bool hangupIgnored = false;
    // The name servers the child asks: this file stands in /etc/resolv.conf's
    // place for the child alone, in a mount namespace of its own (root only;
    // see nameServersHeld()).
    fs::path resolvConf;
    // Blocked in the signal mask the child starts with, as a launcher that
    // blocks signals in its threads hands them on.
    std::vector<int> blockedSignals;
};

// Whether a child started with `readOnlyFolder` finds that folder read-only:
// always for a user whom permissions hold; for root only where it may make
// a mount namespace of its own (a container may forbid it).
bool readOnlyFolderHolds();
// Whether a child started with `resolvConf` asks the name servers it names:
// as root where a mount namespace of its own may be made.
bool nameServersHeld();

class ChildProgram {
public:
    static core::Result<std::unique_ptr<ChildProgram>> start(const ChildOptions& options);
    // Kills the child when it is still running.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Sends one request and waits for its reply.
    core::Result<Json> request(const Json& req, std::chrono::seconds guard = std::chrono::seconds(60));
    // Repeats `req` until `done` holds for a reply (each reply takes a frame
    // of the child); an error when the guard runs out or the child goes.
    core::Result<Json> requestUntil(const Json& req, const std::function<bool(const Json&)>& done,
        std::chrono::seconds guard = std::chrono::seconds(60));

    // The exit status (128 + signal for a killed child), or nothing when
    // the guard ran out.
    std::optional<int> waitExit(std::chrono::seconds guard = std::chrono::seconds(60));
    bool running();

    pid_t pid() const { return m_pid; }
    fs::path logPath() const { return m_log; }
    std::string log() const;

private:
    ChildProgram() = default;
    core::Result<std::string> readLine(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_fd = -1;
    std::optional<int> m_status;
    std::string m_inbox;
    fs::path m_log;
};

} // namespace cmdtest
