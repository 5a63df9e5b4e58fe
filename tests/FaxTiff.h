#pragma once

// A bilevel TIFF whose rows are all white, in one strip of fax group 4
// coding: a white row under a white row is one bit however wide, so a
// 33,554,432 × 1 picture takes a few bytes and a 1 × 33,554,432 one 4 MiB
// (seconds to decode).
#include <cstdint>
#include <string>

namespace picture_files {

inline std::string whiteFaxTiff(std::uint32_t width, std::uint32_t height)
{
    auto put16 = [](std::string& s, std::uint32_t v) { s.append({ char(v & 0xff), char((v >> 8) & 0xff) }); };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xffff);
        put16(s, v >> 16);
    };
    const std::uint32_t data = std::uint32_t((std::uint64_t(height) + 7) / 8);
    std::string s("II*\0", 4);
    put32(s, 8 + data + (data & 1));
    s.append(data, '\xff');
    if (data & 1)
        s += '\0';
    // Width, length, one bit a sample, group 4, white is zero, the strip
    // after the header, every row in it, its bytes.
    const std::uint16_t tags[][3] = { { 256, 4, 0 }, { 257, 4, 1 }, { 258, 3, 2 }, { 259, 3, 3 }, { 262, 3, 4 }, { 273, 4, 5 },
        { 278, 4, 6 }, { 279, 4, 7 } };
    const std::uint32_t values[] = { width, height, 1, 4, 0, 8, height, data };
    put16(s, 8);
    for (const auto& t : tags) {
        put16(s, t[0]);
        put16(s, t[1]);
        put32(s, 1);
        put32(s, values[t[2]]);
    }
    put32(s, 0);
    return s;
}

} // namespace picture_files
