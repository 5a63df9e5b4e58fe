// Icons: the largest image of the directory (among equals the deepest
// colour), a PNG or a bitmap with its mask (toolkit/image/Bitmap.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/image/Bitmap.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

} // namespace

core::Result<HeldPicture> decodeIcoHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    std::uint8_t head[6] {};
    std::size_t got = TRY(source.readAt(0, head, sizeof head));
    if (got < sizeof head || le16(head) != 0 || (le16(head + 2) != 1 && le16(head + 2) != 2))
        return core::fail("image decode failed: not an icon file");
    const std::uint32_t count = le16(head + 4);
    // The count is 16 bits wide, so a file can ask for at most 65535 × 16 bytes here, just under 1
    // MiB.
    std::vector<std::uint8_t> dir(std::size_t(count) * 16);
    got = TRY(source.readAt(6, dir.data(), dir.size()));
    if (count == 0 || got < dir.size())
        return core::fail("image decode failed: truncated icon directory");
    // The largest image wins; among equals, the deepest colour.
    std::size_t best = 0;
    std::uint64_t bestScore = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &dir[std::size_t(i) * 16];
        // A side is stored in one byte, where 0 stands for 256.
        std::uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        // One more pixel adds 64, more than a depth of up to 32 bits can make up: 48×48 at 4 bits
        // scores 147460 and beats 32×32 at 32 bits with 65568. On a full tie the earlier entry
        // stays.
        std::uint64_t score = std::uint64_t(w) * h * 64 + le16(e + 6);
        if (score > bestScore) {
            bestScore = score;
            best = std::size_t(i) * 16;
        }
    }
    const std::uint32_t size = le32(&dir[best + 8]), offset = le32(&dir[best + 12]);
    // The size is compared with what is left after the offset, because offset + size could wrap in
    // 32 bits. The first test keeps the subtraction from going below zero.
    if (offset >= source.size() || size > source.size() - offset)
        return core::fail("image decode failed: icon image outside the file");
    PartSource image(source, offset, size);
    std::uint8_t signature[8] {};
    got = TRY(image.readAt(0, signature, sizeof signature));
    // A PNG entry starts with its own signature, while a bitmap entry starts at its info header
    // without a file header.
    if (got == sizeof signature && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decodePngHeld(image, bound, stop);
    if (image.size() < 40)
        return core::fail("image decode failed: truncated icon bitmap");
    auto layout = bitmap::readLayout(image, 0, std::nullopt);
    if (!layout)
        return std::unexpected(layout.error());
    return bitmap::decode(image, *layout, bound, stop);
}

} // namespace toolkit
