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
namespace installation {

struct StoredName {
    std::string bytes; // the name as stored, NUL bytes included
};

// `length` bytes of the archive from `offset`, or nullopt when they cannot
// be read (past its end, a read error).
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;

// The size of an end-of-directory record without its comment.
inline constexpr std::uint64_t endRecordSize = 22;

// The names of the central directory, in directory order, that the
// end-of-directory record at `endAt` describes (through the zip64 record
// when its locator stands right before it). nullopt when there is no end
// record there, or its directory does not end where that record (or the
// zip64 one) begins, or cannot be read whole.
std::optional<std::vector<StoredName>> readStoredNamesAt(const ReadAt& read, std::uint64_t archiveSize,
    std::uint64_t endAt);

// For an archive the zip library would not open, where nothing says which
// end record is the archive's: the names of the first whole directory met
// trying every end record in the last 64 KiB of the archive from the end
// backwards. Records whose directory does not end where they begin are
// passed over unread, and at most a few directories are read. nullopt when
// none leads to a whole directory.
std::optional<std::vector<StoredName>> readStoredNames(const ReadAt& read, std::uint64_t archiveSize);

// The most entries any end record in the last 64 KiB of the archive
// declares, through the zip64 record when a locator stands right before it
// and that record is there: the zip reader makes room for that many entries
// before it reads a directory, for each of those records it tries, whatever
// the directory then holds. It costs one read of the tail and one small
// read per zip64 record. 0 when there is none.
std::uint64_t mostDeclaredEntries(const ReadAt& read, std::uint64_t archiveSize);

} // namespace installation
