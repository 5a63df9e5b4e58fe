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
};

// Bit 11 of the general purpose flags: the name is UTF-8.
inline constexpr std::uint16_t utf8NameFlag = 0x0800;

// How the archive ends: the archive comment, and whether the directory is
// found through zip64 end records (the classic one then holding only the
// "see zip64" marks), as writers of large archives do.
struct RawZipEnd {
    std::string comment;
    bool zip64 = false;
};

inline std::vector<std::uint8_t> rawZip(const std::vector<RawZipEntry>& entries, const RawZipEnd& end = {})
{
    std::vector<std::uint8_t> out, directory;
    auto u16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        u16(v, x & 0xffff);
        u16(v, x >> 16);
    };
    auto bytes = [](std::vector<std::uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); };
    const std::uint32_t dosTime = 0, dosDate = 0x21; // 1980-01-01
    for (const auto& e : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
        const auto size = static_cast<std::uint32_t>(e.content.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, e.flags);
        u16(out, 0); // stored
        u16(out, dosTime);
        u16(out, dosDate);
        u32(out, crc);
        u32(out, size);
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(e.name.size()));
        u16(out, 0);
        bytes(out, e.name);
        bytes(out, e.content);

        u32(directory, 0x02014b50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, e.flags);
        u16(directory, 0);
        u16(directory, dosTime);
        u16(directory, dosDate);
        u32(directory, crc);
        u32(directory, size);
        u32(directory, size);
        u16(directory, static_cast<std::uint32_t>(e.name.size()));
        u16(directory, 0); // extra field
        u16(directory, 0); // comment
        u16(directory, 0); // disk
        u16(directory, 0); // internal attributes
        u32(directory, 0); // external attributes
        u32(directory, offset);
        bytes(directory, e.name);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    auto count = static_cast<std::uint32_t>(entries.size());
    auto size = static_cast<std::uint32_t>(directory.size()), offset = directoryOffset;
    if (end.zip64) {
        auto u64 = [&](std::uint64_t x) {
            u32(out, static_cast<std::uint32_t>(x));
            u32(out, static_cast<std::uint32_t>(x >> 32));
        };
        const auto recordOffset = out.size();
        u32(out, 0x06064b50);
        u64(44); // the record's size after this field
        u16(out, 45);
        u16(out, 45);
        u32(out, 0);
        u32(out, 0);
        u64(count);
        u64(count);
        u64(size);
        u64(offset);
        u32(out, 0x07064b50); // the locator
        u32(out, 0);
        u64(recordOffset);
        u32(out, 1);
        count = 0xffff;
        size = offset = 0xffffffff;
    }
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, count);
    u16(out, count);
    u32(out, size);
    u32(out, offset);
    u16(out, static_cast<std::uint32_t>(end.comment.size()));
    bytes(out, end.comment);
    return out;
}
