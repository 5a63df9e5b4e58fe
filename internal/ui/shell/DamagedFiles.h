#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Files.h"

// Settings and preference files found damaged at start: each is kept (as it
// was, or set aside) and listed for the operator once the window shows.
namespace ui {

struct DamagedFile {
    std::string path;
    std::string error;
    friend bool operator==(const DamagedFile&, const DamagedFile&) = default;
};

// A JSON settings file that is there and does not decode, or cannot be
// read at all (no permission; a FIFO, a device or a link to one; more than
// `maxBytes`); a missing file is not damage (the embedded default serves).
std::optional<DamagedFile> checkJsonSettingsFile(const std::filesystem::path& file,
    std::size_t maxBytes = core::MaxSettingsFileBytes);

// The settings files the start reads besides translator.json (its panel
// lists what its own reader says) and the preference store. An empty path
// is the file's default one.
struct StartSettingsFiles {
    std::string qwen, dashScope, azure, tts, languageFonts;
};

// Each of those files that is there and that its own reader refuses, with
// that reader's message, in the order above. A file its reader refuses
// serves as no settings at all, so a value of the wrong type or out of
// range is damage as much as broken JSON is, and so is a file that cannot
// be read (no permission, not a regular file, too large).
std::vector<DamagedFile> checkStartSettingsFiles(const core::Environment& env, const StartSettingsFiles& files);

// The preference store's file when it does not decode or cannot be read:
// moved aside to "<name>.bad", or "<name>.bad.2", ".bad.3", ... when an
// earlier copy is kept there, so no earlier copy is ever replaced. The store
// then starts empty. When the move fails the store finds the file again and
// leaves it alone (it writes nothing over a file it could not read).
std::optional<DamagedFile> setAsideDamagedPreferences(const std::filesystem::path& file);

// The one information card's text: one line per file, "path: error", the
// path said once (an error that names its file again says it without the
// path). Paths and messages may hold any bytes (a folder name, the piece of a character
// a parser stopped at); the card's text is valid UTF-8 all the same.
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
