#include "internal/installation/StoredNames.h"

#include <algorithm>
#include <string_view>

namespace installation {

namespace {

// Record signatures and sizes of the zip format (PKWARE's APPNOTE).
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::size_t endSize = endRecordSize;
constexpr std::size_t zip64EndSize = 56;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::size_t centralSize = 46;
constexpr std::size_t maxCommentSize = 0xffff;
constexpr int maxDirectoriesRead = 4;

std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
std::uint16_t u16(std::string_view b, std::size_t at) { return static_cast<std::uint16_t>(little(b, at, 2)); }
std::uint32_t u32(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(little(b, at, 4)); }
std::uint64_t u64(std::string_view b, std::size_t at) { return little(b, at, 8); }

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The directory an end record at `at` of `tail` (which starts at `base` in
// the archive) points to, through the zip64 record when a locator stands
// right before it. As the zip library checks, the directory ends where the
// record that describes it begins: a record that points elsewhere (one
// planted in a comment, say) is not the archive's.
std::optional<Directory> directoryOf(const ReadAt& read, std::string_view tail, std::uint64_t base, std::size_t at)
{
    auto endingAt = [](const Directory& d, std::uint64_t position) -> std::optional<Directory> {
        if (d.size > position || d.offset != position - d.size)
            return std::nullopt;
        return d;
    };
    Directory d { u16(tail, at + 10), u32(tail, at + 12), u32(tail, at + 16) };
    if (at < zip64LocatorSize || u32(tail, at - zip64LocatorSize) != zip64LocatorSignature)
        return endingAt(d, base + at);
    const std::uint64_t recordAt = u64(tail, at - zip64LocatorSize + 8);
    auto record = read(recordAt, zip64EndSize);
    if (!record || u32(*record, 0) != zip64EndSignature)
        return std::nullopt;
    return endingAt(Directory { u64(*record, 32), u64(*record, 40), u64(*record, 48) }, recordAt);
}

std::optional<std::vector<StoredName>> namesOf(const ReadAt& read, std::uint64_t archiveSize, const Directory& d)
{
    // Each record takes at least its fixed part: a count beyond that is a lie.
    if (d.size > archiveSize || d.offset > archiveSize - d.size || d.entries > d.size / centralSize)
        return std::nullopt;
    auto bytes = read(d.offset, static_cast<std::size_t>(d.size));
    if (!bytes)
        return std::nullopt;
    const std::string_view cd = *bytes;
    std::vector<StoredName> names;
    names.reserve(static_cast<std::size_t>(d.entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < d.entries; ++i) {
        if (cd.size() - at < centralSize || u32(cd, at) != centralSignature)
            return std::nullopt;
        const std::size_t nameSize = u16(cd, at + 28), extraSize = u16(cd, at + 30), commentSize = u16(cd, at + 32);
        if (cd.size() - at - centralSize < nameSize + extraSize + commentSize)
            return std::nullopt;
        names.push_back(StoredName { std::string(cd.substr(at + centralSize, nameSize)) });
        at += centralSize + nameSize + extraSize + commentSize;
    }
    return names;
}

// The archive's last bytes that may hold its end record: within the last
// 64 KiB and a bit (its comment may be that long), with room for a zip64
// locator before it.
std::optional<std::string> readTail(const ReadAt& read, std::uint64_t archiveSize)
{
    if (archiveSize < endSize)
        return std::nullopt;
    const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, endSize + maxCommentSize + zip64LocatorSize);
    return read(archiveSize - tailSize, static_cast<std::size_t>(tailSize));
}

} // namespace

std::optional<std::vector<StoredName>> readStoredNamesAt(const ReadAt& read, std::uint64_t archiveSize,
    std::uint64_t endAt)
{
    if (archiveSize < endSize || endAt > archiveSize - endSize)
        return std::nullopt;
    // The record with room for a zip64 locator before it.
    const std::uint64_t from = endAt >= zip64LocatorSize ? endAt - zip64LocatorSize : 0;
    auto bytes = read(from, static_cast<std::size_t>(endAt - from + endSize));
    if (!bytes)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(endAt - from);
    if (u32(*bytes, at) != endSignature)
        return std::nullopt;
    auto directory = directoryOf(read, *bytes, from, at);
    if (!directory)
        return std::nullopt;
    return namesOf(read, archiveSize, *directory);
}

std::optional<std::vector<StoredName>> readStoredNames(const ReadAt& read, std::uint64_t archiveSize)
{
    auto tailBytes = readTail(read, archiveSize);
    if (!tailBytes)
        return std::nullopt;
    const std::string_view tail = *tailBytes;
    // A comment may hold the signature by chance, or on purpose. Each
    // candidate whose directory is read costs up to the archive's size, so
    // only a few are.
    int directoriesRead = 0;
    for (std::size_t at = tail.size() - endSize + 1; at-- > 0 && directoriesRead < maxDirectoriesRead;) {
        if (u32(tail, at) != endSignature)
            continue;
        auto directory = directoryOf(read, tail, archiveSize - tail.size(), at);
        if (!directory)
            continue;
        ++directoriesRead;
        if (auto names = namesOf(read, archiveSize, *directory))
            return names;
    }
    return std::nullopt;
}

std::uint64_t mostDeclaredEntries(const ReadAt& read, std::uint64_t archiveSize)
{
    auto tailBytes = readTail(read, archiveSize);
    if (!tailBytes)
        return 0;
    const std::string_view tail = *tailBytes;
    std::uint64_t most = 0;
    for (std::size_t at = tail.size() - endSize + 1; at-- > 0;) {
        if (u32(tail, at) != endSignature)
            continue;
        // The entries on this disk and in all, either of which the reader
        // may take.
        if (at >= zip64LocatorSize && u32(tail, at - zip64LocatorSize) == zip64LocatorSignature) {
            auto record = read(u64(tail, at - zip64LocatorSize + 8), zip64EndSize);
            if (record && u32(*record, 0) == zip64EndSignature)
                most = std::max({ most, u64(*record, 24), u64(*record, 32) });
        } else {
            most = std::max<std::uint64_t>({ most, u16(tail, at + 8), u16(tail, at + 10) });
        }
    }
    return most;
}

} // namespace installation
