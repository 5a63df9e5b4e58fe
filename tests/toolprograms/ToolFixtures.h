#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/toolprograms/ProgramStarter.h"

// Temporary folders, tree snapshots and a recording starter for the tools'
// tests.
namespace toolprograms::test {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

void writeFile(const fs::path& p, const std::string& content);
std::string readFile(const fs::path& p);

// Every entry below `root` by relative path: a file's content, "<dir>" for a
// folder, "-> target" for a link, with the file mode for files.
std::map<std::string, std::string> snapshot(const fs::path& root);

struct RecordingStarter final : ProgramStarter {
    std::vector<StartRequest> requests;
    core::Result<int> result = 4242;
    // runAndWait's requests and the exit code it gives.
    std::vector<StartRequest> waited;
    core::Result<int> exitCode = 0;
    core::Result<int> start(const StartRequest& r) override
    {
        requests.push_back(r);
        return result;
    }
    core::Result<int> runAndWait(const StartRequest& r) override
    {
        waited.push_back(r);
        return exitCode;
    }
};

// Runs `work` on a thread and moves the manual clock on by `step` each time
// the work sleeps on it, until the work is done. Returns how many steps it
// took.
int runWithManualTime(core::ManualClock& clock, core::Duration step, const std::function<void()>& work);

} // namespace toolprograms::test
