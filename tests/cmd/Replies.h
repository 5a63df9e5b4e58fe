#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "tests/cmd/ChildProgram.h"

// What the e2e tests share: a temporary HOME for the child and the window
// entry of a "windows" reply.
namespace cmdtest {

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
