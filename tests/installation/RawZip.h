#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

// A zip archive written byte by byte, for names the zip library refuses to
// write: any bytes (NUL and control bytes included), any flags, the same
// name twice. Entries are stored uncompressed, in the order given.
struct RawZipEntry {
    std::string name; // the name's bytes exactly as stored
    std::string content;
    std::uint16_t flags = 0; // general purpose bits; 0x0800 marks a UTF-8 name
    std::string extra;       // extra fields, in the local header and the directory alike
};

// Bit 11 of the general purpose flags: the name is UTF-8.
inline constexpr std::uint16_t utf8NameFlag = 0x0800;

// How the archive ends: the archive comment, and whether the directory is
// found through zip64 end records (the classic one then holding only the
// "see zip64" marks), as writers of large archives do.
struct RawZipEnd {
    std::string comment;
    bool zip64 = false;
    // The count of entries the end records declare, when not 0, whatever
    // the directory holds (the classic record takes its low 16 bits).
    std::uint64_t declared = 0;
};

namespace rawzip {

inline void u16(std::string& v, std::uint32_t x)
{
    v += static_cast<char>(x & 0xff);
    v += static_cast<char>((x >> 8) & 0xff);
}
inline void u32(std::string& v, std::uint32_t x)
{
    u16(v, x & 0xffff);
    u16(v, x >> 16);
}
inline void u64(std::string& v, std::uint64_t x)
{
    u32(v, static_cast<std::uint32_t>(x));
    u32(v, static_cast<std::uint32_t>(x >> 32));
}
inline std::uint32_t crcOf(const std::string& s)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// What the local header and the directory's record say alike, from the
// flags to the extra field's length.
inline void sharedFields(std::string& d, const RawZipEntry& e)
{
    const auto size = static_cast<std::uint32_t>(e.content.size());
    u16(d, e.flags);
    u16(d, 0);    // stored
    u16(d, 0);    // time
    u16(d, 0x21); // 1980-01-01
    u32(d, crcOf(e.content));
    u32(d, size);
    u32(d, size);
    u16(d, static_cast<std::uint32_t>(e.name.size()));
    u16(d, static_cast<std::uint32_t>(e.extra.size()));
}

} // namespace rawzip

// The directory's record of `e`, whose local header begins at `offset`.
inline std::string rawCentralRecord(const RawZipEntry& e, std::uint32_t offset)
{
    using namespace rawzip;
    std::string d;
    u32(d, 0x02014b50);
    u16(d, 20);
    u16(d, 20);
    sharedFields(d, e);
    u16(d, 0); // comment
    u16(d, 0); // disk
    u16(d, 0); // internal attributes
    u32(d, 0); // external attributes
    u32(d, offset);
    d += e.name;
    d += e.extra;
    return d;
}

// An end-of-directory record claiming `entries` entries in `size` bytes
// from `offset`, followed by a comment of `commentLength` bytes.
inline std::string rawEndRecord(std::uint16_t entries, std::uint32_t size, std::uint32_t offset,
    std::uint16_t commentLength = 0)
{
    using namespace rawzip;
    std::string r;
    u32(r, 0x06054b50);
    u16(r, 0);
    u16(r, 0);
    u16(r, entries);
    u16(r, entries);
    u32(r, size);
    u32(r, offset);
    u16(r, commentLength);
    return r;
}

// An Info-ZIP Unicode path field (0x7075) naming `unicodeName` for an entry
// stored as `storedName`: the zip reader takes it in place of the stored
// name, whose CRC it carries.
inline std::string unicodePathField(const std::string& storedName, const std::string& unicodeName)
{
    using namespace rawzip;
    std::string f;
    u16(f, 0x7075);
    u16(f, static_cast<std::uint32_t>(5 + unicodeName.size()));
    f += '\x01';
    u32(f, crcOf(storedName));
    f += unicodeName;
    return f;
}

inline std::vector<std::uint8_t> rawZip(const std::vector<RawZipEntry>& entries, const RawZipEnd& end = {})
{
    using namespace rawzip;
    std::string out, directory;
    for (const auto& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        sharedFields(out, e);
        out += e.name;
        out += e.extra;
        out += e.content;
        directory += rawCentralRecord(e, offset);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    const std::uint64_t declared = end.declared != 0 ? end.declared : entries.size();
    auto count = static_cast<std::uint32_t>(declared);
    auto size = static_cast<std::uint32_t>(directory.size()), offset = directoryOffset;
    if (end.zip64) {
        const auto recordOffset = out.size();
        u32(out, 0x06064b50);
        u64(out, 44); // the record's size after this field
        u16(out, 45);
        u16(out, 45);
        u32(out, 0);
        u32(out, 0);
        u64(out, declared);
        u64(out, declared);
        u64(out, size);
        u64(out, offset);
        u32(out, 0x07064b50); // the locator
        u32(out, 0);
        u64(out, recordOffset);
        u32(out, 1);
        count = 0xffff;
        size = offset = 0xffffffff;
    }
    out += rawEndRecord(static_cast<std::uint16_t>(count), size, offset, static_cast<std::uint16_t>(end.comment.size()));
    out += end.comment;
    return std::vector<std::uint8_t>(out.begin(), out.end());
}
