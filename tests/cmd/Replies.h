#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "internal/core/Result.h"
#include "tests/cmd/ChildProgram.h"
#include "toolkit/testing/ControlChannel.h"

// What the e2e tests share: the display they run on, a temporary HOME for
// the child and the window entry of a "windows" reply.
namespace cmdtest {

// The window-manager display (openbox and a compositor, ST_WM_DISPLAY from
// scripts/test), or why the test cannot run.
inline core::Result<std::string> windowManagerDisplay()
{
    if (!toolkit::test::ControlChannel::built())
        return core::fail("built without ST_TEST_CHANNEL");
    const char* wm = std::getenv("ST_WM_DISPLAY");
    if (!wm || !*wm)
        return core::fail("no window-manager display (ST_WM_DISPLAY): run scripts/test");
    return std::string(wm);
}

struct TempHome {
    fs::path path = fs::temp_directory_path()
        / ("cmd-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    TempHome() { fs::create_directories(path); }
    ~TempHome()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The entry titled `title` in a "windows" reply, or nothing.
inline std::optional<Json> windowIn(const Json& reply, const std::string& title)
{
    if (!reply.value("ok", false))
        return std::nullopt;
    for (const auto& w : reply["windows"])
        if (w.value("title", "") == title)
            return w;
    return std::nullopt;
}

} // namespace cmdtest
