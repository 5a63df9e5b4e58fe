#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The entry names of a zip archive exactly as its central directory stores
// them. The zip library hands names out only after reading them its way: a
// name without the UTF-8 mark is translated from the DOS code page (where
// every control byte has a printable picture) and a NUL inside a name
// becomes a space, even in the name it calls unconverted. What an archive
// really names is read here.
namespace install {

struct StoredName {
    std::string bytes; // the name as stored, NUL bytes included
    // The entry carries an Info-ZIP Unicode path field, which the zip
    // library may show in place of the stored name.
    bool unicodePathField = false;
};

// `length` bytes of the archive from `offset`, or nullopt when they cannot
// be read (past its end, a read error).
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;

// The names of the central directory, in directory order, which `fits`
// accepts. Every end-of-directory record in the last 64 KiB of the archive
// is tried, from the end backwards (the zip64 record where its locator
// precedes it); a directory that does not end where that record begins, or
// of other than `entries` entries when given, is passed over unread, and at
// most a few directories are read. nullopt when none leads to a whole
// directory that fits.
std::optional<std::vector<StoredName>> readStoredNames(const ReadAt& read, std::uint64_t archiveSize,
    std::optional<std::uint64_t> entries, const std::function<bool(const std::vector<StoredName>&)>& fits);

} // namespace install
