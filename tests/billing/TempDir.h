/*
 * Gives a test a scratch folder that lives as long as the object does; the / operator names paths
 * inside it.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("billing-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir()
    {
        // With an error_code a failed removal is ignored instead of throwing from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};
