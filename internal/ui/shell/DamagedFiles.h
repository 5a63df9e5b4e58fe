#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Settings and preference files found damaged at start: each is kept (as it
// was, or set aside) and listed for the operator once the window shows.
namespace ui {

struct DamagedFile {
    std::string path;
    std::string error;
    friend bool operator==(const DamagedFile&, const DamagedFile&) = default;
};

// A JSON settings file that exists and does not decode; a missing or
// unreadable file is not damage (the embedded default serves).
std::optional<DamagedFile> checkJsonSettingsFile(const std::filesystem::path& file);

// The preference store's file when it does not decode: moved aside to
// "<name>.bad", or "<name>.bad.2", ".bad.3", ... when an earlier copy is kept
// there, so no earlier copy is ever replaced. The store then starts empty.
std::optional<DamagedFile> setAsideDamagedPreferences(const std::filesystem::path& file);

// The one information card's text: one line per file, "path: error".
std::string damagedFilesMessage(const std::vector<DamagedFile>& files);
inline constexpr const char* DamagedFilesTitle = "以下配置文件已损坏";

// Collected during start-up from any step. Thread-safe.
class DamagedFiles {
public:
    void add(DamagedFile f);
    std::vector<DamagedFile> all() const;

private:
    mutable std::mutex m_mu;
    std::vector<DamagedFile> m_files;
};

} // namespace ui
