#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/platform/UninstallEntry.h"

// What the installer, the uninstaller and the program agree on about an
// installation: where it goes, how a picked folder becomes the install
// folder, the uninstall entry's values, where the links go, whether a
// program file is in use, and how an installation is removed. Per user:
// nothing needs more rights than the user's own. No operation shows or logs
// anything; failures come back as errors.
namespace installation {

namespace fs = std::filesystem;

// Names of the uninstall entry's values besides the two the program reads.
inline constexpr std::string_view valueDisplayName = "DisplayName";
inline constexpr std::string_view valuePublisher = "Publisher";
inline constexpr std::string_view valueURLInfoAbout = "URLInfoAbout";
inline constexpr std::string_view valueDisplayIcon = "DisplayIcon";
inline constexpr std::string_view valueUninstallString = "UninstallString";
inline constexpr std::string_view valueNoModify = "NoModify";
inline constexpr std::string_view valueNoRepair = "NoRepair";
inline constexpr std::string_view valueEstimatedSize = "EstimatedSize";
// The folders an installation made on its way (the install folder's
// parents, the desktop, the menu's folder, ...), one absolute path a line,
// for the uninstaller to remove again when they are empty. Written only
// when there are any.
inline constexpr std::string_view valueCreatedFolders = "CreatedFolders";

// $XDG_DATA_HOME/沐澜声AI同传翻译 (~/.local/share), the folder made when
// missing. Never fails: without a known home it is the bare product name.
std::string DefaultDir(const core::Environment& env);

// The folder to install into from what the user typed or picked: trimmed and
// cleaned, with the product's folder appended unless the last element
// already is that name in any letter case. Normalising the result again
// gives it back unchanged; a blank text gives the bare product name.
std::string NormalizeDir(std::string_view folder);

// The uninstall entry of the user `env` names.
std::unique_ptr<platform::UninstallEntry> userUninstallEntry(const core::Environment& env);

// The ten values Register writes: seven texts and three 32-bit numbers
// (EstimatedSize is `bytes` / 1024, rounded down and kept to 32 bits), and
// CreatedFolders when `created` names any.
platform::UninstallValues entryValues(std::string_view folder, std::string_view version, std::uint64_t bytes,
    std::span<const fs::path> created = {});
// Writes the whole entry for an installation in `folder` at once.
core::Result<> Register(platform::UninstallEntry& entry, std::string_view folder, std::string_view version,
    std::uint64_t bytes, std::span<const fs::path> created = {});

// The folder and those of its parents that do not exist yet, outermost
// first (empty when the folder exists). A relative path gives nothing.
std::vector<fs::path> missingFolders(const fs::path& folder);
// The entry's CreatedFolders: absolute paths without control characters.
std::vector<fs::path> createdFolders(const platform::UninstallEntry& entry);
// Removes each of `folders` that is an empty folder (never a link), the
// deepest first, so a parent emptied by its child goes too.
void removeEmptyFolders(std::vector<fs::path> folders);
// Deletes the entry; no entry is success.
core::Result<> Unregister(platform::UninstallEntry& entry);

// The desktop link: "沐澜声AI同传翻译.desktop" in the desktop folder
// (user-dirs.dirs, else ~/Desktop).
std::string DesktopShortcut(const core::Environment& env);
// The product's menu folder: $XDG_DATA_HOME/applications/沐澜声AI同传翻译.
std::string StartMenuDir(const core::Environment& env);

// Whether a program runs from `path`: opening it for reading and writing
// fails with "text file busy". Any failure but a missing file (or a missing
// folder on the way) counts as in use, so a file that cannot be opened is
// never overwritten either.
bool FileInUse(const fs::path& path);

// Removes an installation's files. A folder named like the product goes
// whole; in any other folder only the product's own entries go (its five
// programs, the old release's files, "assets" and "configs"), each tried
// even after a failure; the first failure is returned. Links are removed,
// never followed. An empty folder text, or one holding a control
// character, is refused.
core::Result<> RemoveInstall(std::string_view folder);

} // namespace installation
