#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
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

// Every path below `root` with what stands there, byte for byte: a
// folder's mode, a file's mode and content, a link's target.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            what += " " + readText(it->path());
        else if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(it->path(), ec).string();
        out[fs::relative(it->path(), root).string()] = what;
    }
    return out;
}
