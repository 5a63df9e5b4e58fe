#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

// The per-user uninstall entry of the installed program: a JSON object of
// typed values (texts, and 32-bit numbers as JSON numbers) keyed by the names
// the installer and uninstaller share ("InstallLocation", "DisplayVersion",
// ...). The installer writes it whole, the uninstaller deletes it, the
// program only reads it and refreshes single values.
namespace platform {

namespace fs = std::filesystem;

inline constexpr std::string_view uninstallValueLocation = "InstallLocation";
inline constexpr std::string_view uninstallValueVersion = "DisplayVersion";

// One value: a text or an unsigned 32-bit number.
using UninstallValue = std::variant<std::string, std::uint32_t>;
using UninstallValues = std::map<std::string, UninstallValue, std::less<>>;

class UninstallEntry {
public:
    virtual ~UninstallEntry() = default;
    // Every string value (other members are skipped). An error when there is
    // no entry or it cannot be read or parsed.
    virtual core::Result<std::map<std::string, std::string>> values() const = 0;
    // Sets one string value, keeping every other member as it was. An error,
    // and nothing written, when there is no entry or it is damaged: only the
    // installer creates an entry.
    virtual core::Result<> setString(std::string_view name, std::string_view value) = 0;
    // Replaces the whole entry with `values`, creating it when missing:
    // readers see the old entry or the new one, never a mix.
    virtual core::Result<> write(const UninstallValues& values) = 0;
    // Deletes the entry at once. No entry is success.
    virtual core::Result<> remove() = 0;
};

// <dataDir>/com.simultalk/uninstall.json: beside the install folder, never in
// it, so removing the installation's files leaves the entry to Unregister.
fs::path uninstallEntryPathIn(const fs::path& dataDir);
// The same under `env`'s $XDG_DATA_HOME (or ~/.local/share).
core::Result<fs::path> uninstallEntryPath(const core::Environment& env);

// The entry kept in a JSON file as a core::UserFile: rewritten atomically
// through a link kept in its place, a value set onto what the file holds at
// the write; one that does not read is left as it is (the installer's whole
// entry keeps it beside as "uninstall.json.bad").
std::unique_ptr<UninstallEntry> fileUninstallEntry(fs::path file);

} // namespace platform
