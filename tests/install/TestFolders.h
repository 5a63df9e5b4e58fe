#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "internal/core/Environment.h"

// A private temporary folder standing in for the user's home, with the
// environment a program of the user would see: HOME and the XDG folders in
// it. Nothing here changes this process's environment.
struct TempHome {
    std::filesystem::path path;
    TempHome()
    {
        char tmpl[] = "/tmp/install-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempHome()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path home() const { return path / "home"; }
    std::filesystem::path data() const { return home() / ".local" / "share"; }
    core::Environment env() const
    {
        return core::Environment { { "HOME", home().string() }, { "XDG_DATA_HOME", data().string() },
            { "XDG_CONFIG_HOME", (home() / ".config").string() } };
    }
};

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
