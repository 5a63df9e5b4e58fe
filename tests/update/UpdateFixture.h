/*
 * Shared ground for the update tests: a throwaway folder, helpers that write, read and list files,
 * and a fixture joining a fake TLS service to a real HTTP client. A test serves content from the
 * fake, runs the update code through the transfer and resolver, then checks the folder and the
 * recorded requests.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/Gzip.h"
#include "internal/core/Files.h"
#include "internal/net/HttpClient.h"
#include "internal/update/Update.h"
#include "tests/fakes/WebServiceFake.h"

namespace updatetest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    fs::path path = fs::temp_directory_path()
        / ("update-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    TempDir() { fs::create_directories(path); }
    ~TempDir()
    {
        // Errors go into the code so that the destructor never throws. Owner rights are put back
        // on the top folder first, since a test may have removed them and deletion would then
        // fail.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline void writeText(const fs::path& p, std::string_view text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A failed read gives a marker, so a missing file does not compare equal to an empty one.
inline std::string readText(const fs::path& p) { return core::readFile(p).value_or("<none>"); }

using fakes::gzip;

// Files under their relative paths.
inline std::vector<std::string> filesUnder(const fs::path& root)
{
    std::vector<std::string> out;
    // The iterator would throw on a missing root; here it counts as holding no files.
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            out.push_back(fs::relative(e.path(), root).generic_string());
    // Directory order is unspecified, so sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// The web-service fake over TLS and the program's HTTP client trusting it.
struct ServiceFixture : ::testing::Test {
    fakes::WebServiceFake fake;
    // Members initialise in declaration order: the fake must exist before its certificate is read
    // here, and the client before the transfer.
    net::HttpClient http { net::HttpClientOptions { .extraCaPem = fake.caPem() } };
    update::Transfer transfer { http, core::Context::background() };
    std::string base = fake.baseURL(fakes::WebPort::Primary);
    // Absolute addresses pass unchanged; a path such as "/a" gets the fake's base in front.
    update::Resolver resolve = [this](std::string_view url) {
        if (url.starts_with("http://") || url.starts_with("https://"))
            return std::string(url);
        return base + std::string(url);
    };
    TempDir dir;

    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t n = 0;
        for (const auto& c : fake.calls(fakes::WebPort::Primary))
            n += c.path == path;
        return n;
    }
};

} // namespace updatetest
