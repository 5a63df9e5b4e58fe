/*
 * Reads BMP files and icon bitmaps in two steps. readFileLayout() or readLayout() turns the
 * headers into a Layout and checks that the pixel rows end inside the source. decode() then walks
 * the picture from its top row in slices of at most SlicePixels: StoredRows fetches the bytes,
 * Reader turns them into straight RGBA, an icon's mask clears alpha, and HeldRows takes the
 * result. Masks, palette and strides are settled in the Layout, so decode() does not look at the
 * headers again.
 */
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Bitmap.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Source.h"

namespace toolkit::bitmap {

namespace {

// Put together byte by byte, so the result depends on neither the host's byte order nor the
// alignment of `p`.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Exactly `n` bytes at `at`, or why not.
core::Result<> readExactly(PictureSource& source, std::uint64_t at, void* out, std::size_t n)
{
    std::size_t got = TRY(source.readAt(at, out, n));
    // A short read is no error to readAt(), so it is turned into one here.
    if (got != n)
        return core::fail("image decode failed: the bitmap ends before its picture does");
    return {};
}

// A channel's bits in a pixel, widened or narrowed to 8.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    // The largest value the mask's bits can hold: 0x7c00 has five bits, so shift is 10 and most is
    // 31. A full 32-bit mask needs 1 << 32, hence the 64-bit type.
    std::uint64_t most = 0;
    explicit Channel(std::uint32_t m = 0)
        : mask(m)
        , shift(m ? std::countr_zero(m) : 0)
        , most(m ? (std::uint64_t(1) << std::popcount(m >> shift)) - 1 : 0)
    {
    }
    std::uint8_t of(std::uint32_t px) const
    {
        if (!mask)
            return 0;
        // Scales with rounding: under mask 0x7c00 a stored 16 gives (16 * 255 + 15) / 31 = 132. In
        // a mask with gaps v can exceed `most`, so the result is capped: mask 5 with both bits set
        // gives 425, cut to 255.
        std::uint64_t v = (px & mask) >> shift;
        return std::uint8_t(std::min<std::uint64_t>(255, (v * 255 + most / 2) / most));
    }
};

// Rows stored `stride` bytes apart from `at` (bottom up or not), handed
// out by the row as it is shown: narrow rows a block of them per read, so a
// tall picture is not a read a row; wide ones the part asked for.
class StoredRows {
public:
    static constexpr std::size_t BlockBytes = std::size_t(64) << 10;
    // `used` is a row's length in bytes without its padding. A stride of 4000 gives 16 rows a
    // block; above 32768 m_rowsPerBlock is 0, which selects the wide path and sizes the buffer for
    // one slice. m_buffer must stay declared after m_rowsPerBlock, because its size is worked out
    // from it.
    StoredRows(PictureSource& source, std::uint64_t at, std::uint64_t stride, std::uint64_t used, int height, bool bottomUp)
        : m_source(source)
        , m_at(at)
        , m_stride(stride)
        , m_used(used)
        , m_height(height)
        , m_bottomUp(bottomUp)
        , m_rowsPerBlock(stride <= BlockBytes / 2 ? int(BlockBytes / stride) : 0)
        , m_buffer(m_rowsPerBlock ? BlockBytes : std::size_t(SlicePixels) * 4)
    {
    }
    // Bytes [from, to) of shown row y: wide rows take at most SlicePixels
    // pixels of four bytes at a time.
    core::Result<const std::uint8_t*> bytes(int y, std::uint64_t from, std::uint64_t to)
    {
        // Wide rows are read anew at each call. On both paths the returned pointer stands for byte
        // `from` and holds only until the next call, which may overwrite the buffer.
        if (!m_rowsPerBlock) {
            TRY(readExactly(m_source, rowAt(y) + from, m_buffer.data(), std::size_t(to - from)));
            return m_buffer.data();
        }
        if (y < m_first || y >= m_first + m_count) {
            // Shown rows y .. y + n - 1 lie together in the file.
            int n = std::min(m_rowsPerBlock, m_height - y);
            int low = m_bottomUp ? y + n - 1 : y; // the one stored first
            // Stops at the used bytes of the last stored row, whose padding may be missing from
            // the file.
            TRY(readExactly(m_source, rowAt(low), m_buffer.data(), std::size_t(std::uint64_t(n - 1) * m_stride + m_used)));
            m_first = y;
            m_count = n;
        }
        // A bottom-up block holds its rows in reverse: of 16 rows from shown row 0, row 0 lies at
        // index 15.
        int index = m_bottomUp ? m_first + m_count - 1 - y : y - m_first;
        return m_buffer.data() + std::size_t(index) * m_stride + from;
    }

private:
    // In a bottom-up picture of 100 rows, shown row 0 is stored row 99.
    std::uint64_t rowAt(int y) const { return m_at + std::uint64_t(m_bottomUp ? m_height - 1 - y : y) * m_stride; }

    PictureSource& m_source;
    std::uint64_t m_at, m_stride, m_used;
    int m_height;
    bool m_bottomUp;
    int m_rowsPerBlock;
    std::vector<std::uint8_t> m_buffer;
    int m_first = 0, m_count = 0;
};

struct Reader {
    // A reference, so the Layout must outlive the Reader; decode() holds it as its own parameter.
    const Layout& l;
    std::array<Channel, 4> channels;
    StoredRows pixels;
    std::optional<StoredRows> mask;
    // Set by readSlice() and read by word() and toRgba(). maskSlice() has a buffer of its own, so
    // it leaves this slice intact.
    const std::uint8_t* bytes = nullptr;
    // Starts as the layout's flag and is cleared by decode() when the channel turns out to be
    // empty.
    bool alpha;

    Reader(PictureSource& s, const Layout& layout)
        : l(layout)
        , channels { Channel(layout.masks[0]), Channel(layout.masks[1]), Channel(layout.masks[2]), Channel(layout.masks[3]) }
        , pixels(s, layout.pixelsAt, layout.stride, (std::uint64_t(layout.width) * std::uint64_t(layout.bpp) + 7) / 8, layout.height,
              layout.bottomUp)
        , alpha(layout.alpha)
    {
        // An icon's mask is stored bottom up, as its colour rows are.
        if (layout.iconMask)
            mask.emplace(s, layout.maskAt, layout.maskStride, (std::uint64_t(layout.width) + 7) / 8, layout.height, true);
    }

    // Reads pixels [x, x + n) of row y (x a multiple of 8) as they are stored.
    core::Result<> readSlice(int y, int x, int n)
    {
        // With x a multiple of 8 the slice starts on a whole byte even at 1 bit a pixel, and the
        // end is rounded up: x = 64 and n = 36 take bytes 8 up to, but not including, 13.
        std::uint64_t from = std::uint64_t(x) * std::uint64_t(l.bpp) / 8;
        std::uint64_t to = (std::uint64_t(x + n) * std::uint64_t(l.bpp) + 7) / 8;
        bytes = TRY(pixels.bytes(y, from, to));
        return {};
    }

    // The mask's bits for pixels [x, x + n) of row y.
    core::Result<const std::uint8_t*> maskSlice(int y, int x, int n)
    {
        return mask->bytes(y, std::uint64_t(x) / 8, (std::uint64_t(x) + std::uint64_t(n) + 7) / 8);
    }

    std::uint32_t word(int k) const
    {
        // For 16 and 32 bits a pixel only; k counts from the start of the slice, not of the row.
        const std::uint8_t* p = bytes + std::size_t(k) * std::size_t(l.bpp / 8);
        return l.bpp == 16 ? le16(p) : le32(p);
    }

    // The slice just read as straight RGBA.
    void toRgba(int n, std::uint8_t* out) const
    {
        for (int k = 0; k < n; ++k, out += 4) {
            switch (l.bpp) {
            case 1:
            case 4:
            case 8: {
                std::size_t bit = std::size_t(k) * std::size_t(l.bpp);
                // The leftmost pixel sits in the highest bits: at 4 bits, k = 1 gives bit 4 and a
                // shift of 0, which is the low half of the byte.
                unsigned index = (bytes[bit / 8] >> (8 - l.bpp - int(bit % 8))) & ((1u << l.bpp) - 1);
                if (int(index) < l.paletteSize) {
                    std::memcpy(out, &l.palette[index * 4], 4);
                } else {
                    // An index past the palette shows as opaque black; the unfilled entry itself
                    // has an alpha of 0 and would be transparent.
                    out[0] = out[1] = out[2] = 0;
                    out[3] = 255;
                }
                break;
            }
            case 24: {
                const std::uint8_t* p = bytes + std::size_t(k) * 3;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = 255;
                break;
            }
            default: {
                std::uint32_t px = word(k);
                for (int c = 0; c < 3; ++c)
                    out[c] = channels[std::size_t(c)].of(px);
                out[3] = alpha ? channels[3].of(px) : 255;
            }
            }
        }
    }
};

} // namespace

core::Result<Layout> readLayout(PictureSource& source, std::uint64_t headerAt, std::optional<std::uint64_t> pixelsOffset)
{
    // The lack of a pixel offset is what marks an icon from here on.
    const bool icon = !pixelsOffset;
    std::array<std::uint8_t, 124 + 16> h {};
    std::size_t got = TRY(source.readAt(headerAt, h.data(), h.size()));
    if (got < 16)
        return core::fail(icon ? "image decode failed: truncated icon bitmap" : "image decode failed: the bitmap's header is cut short");
    const std::uint32_t size = le32(h.data());
    Layout l;
    std::int64_t width = 0, height = 0;
    std::uint32_t compression = 0, used = 0, entry = 4;
    // This header has unsigned 16-bit sizes, so its rows count as bottom up, and its palette
    // entries take three bytes instead of four.
    if (size == 12 && !icon) {
        width = le16(&h[4]);
        height = le16(&h[6]);
        l.bpp = int(le16(&h[10]));
        entry = 3;
    } else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) {
        // The first check covered 16 bytes only, and the fields below lie further in.
        if (got < size)
            return core::fail(icon ? "image decode failed: truncated icon bitmap" : "image decode failed: the bitmap's header is cut short");
        width = std::int32_t(le32(&h[4]));
        height = std::int32_t(le32(&h[8]));
        l.bpp = int(le16(&h[14]));
        compression = le32(&h[16]);
        used = le32(&h[32]);
    } else {
        return core::fail(icon ? "image decode failed: bad icon bitmap header"
                               : core::sprintf("image decode failed: the bitmap's header (%d bytes) is not one this reader takes", size));
    }
    // Half the stated height is the mask's: an icon of 32 rows states 64.
    if (icon)
        height /= 2;
    // A negative height means that the top row is stored first. The value is held in 64 bits, so
    // abs() also works for the lowest 32-bit number.
    l.bottomUp = height > 0;
    height = std::abs(height);
    if (width <= 0 || height <= 0)
        return core::fail("image decode failed: bad image size");
    TRY(checkImageSize(width, height));
    l.width = int(width);
    l.height = int(height);
    if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)
        return core::fail(core::sprintf("image decode failed: the bitmap's depth (%d bits) is not one this reader takes", l.bpp));
    // Stored rows as they are, with their channels at the default places
    // (BI_RGB) or where masks say (BI_BITFIELDS, BI_ALPHABITFIELDS). Run
    // lengths, embedded JPEG or PNG and every other value are not read.
    const bool fields = (compression == 3 || compression == 6) && (l.bpp == 16 || l.bpp == 32);
    if (compression != 0 && !fields)
        return core::fail(core::sprintf("image decode failed: the bitmap's compression (%d) is not one this reader takes",
            compression));
    std::uint64_t after = headerAt + size;
    if (fields) {
        // After a 40-byte header the masks are separate data, three or four words of it, and what
        // follows moves along by 12 or 16 bytes. The longer headers contain them.
        if (size == 40) {
            int count = compression == 6 ? 4 : 3;
            std::array<std::uint8_t, 16> m {};
            TRY(readExactly(source, after, m.data(), std::size_t(count) * 4));
            for (int i = 0; i < count; ++i)
                l.masks[std::size_t(i)] = le32(&m[std::size_t(i) * 4]);
            after += std::uint64_t(count) * 4;
        } else {
            for (int i = 0; i < 3; ++i)
                l.masks[std::size_t(i)] = le32(&h[40 + std::size_t(i) * 4]);
            // A 52-byte header ends after the three colour masks; alpha stays 0 and the picture
            // opaque.
            if (size >= 56)
                l.masks[3] = le32(&h[52]);
        }
    } else if (l.bpp == 16) {
        l.masks = { 0x7c00, 0x03e0, 0x001f, 0 };
    } else if (l.bpp == 32) {
        // The top byte is taken for alpha here, though writers may leave it zero; decode() checks
        // for that.
        l.masks = { 0xff0000, 0xff00, 0xff, 0xff000000 };
    }
    l.alpha = l.masks[3] != 0;
    if (l.bpp <= 8) {
        // A count of 0 stands for the full palette: 16 entries at 4 bits. The cap of 256 is the
        // room in Layout::palette.
        std::uint64_t count = used ? used : std::uint64_t(1) << l.bpp;
        l.paletteSize = int(std::min<std::uint64_t>(count, 256));
        std::vector<std::uint8_t> p(std::size_t(l.paletteSize) * entry);
        TRY(readExactly(source, after, p.data(), p.size()));
        for (int i = 0; i < l.paletteSize; ++i) {
            const std::uint8_t* e = &p[std::size_t(i) * entry];
            // Entries are stored blue first. Their fourth byte, where there is one, is ignored and
            // the colour made opaque.
            l.palette[std::size_t(i) * 4] = e[2];
            l.palette[std::size_t(i) * 4 + 1] = e[1];
            l.palette[std::size_t(i) * 4 + 2] = e[0];
            l.palette[std::size_t(i) * 4 + 3] = 255;
        }
        after += std::uint64_t(l.paletteSize) * entry;
    }
    // An offset that points into the header, masks or palette is replaced by the first byte after
    // them.
    l.pixelsAt = icon || *pixelsOffset < after ? after : *pixelsOffset;
    // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 15 bytes, stored in 16.
    l.stride = (std::uint64_t(l.width) * std::uint64_t(l.bpp) + 31) / 32 * 4;
    // Rows are padded to four bytes; some writers leave the last row's
    // padding out, which readers forgive.
    std::uint64_t end = l.pixelsAt + l.stride * std::uint64_t(l.height - 1) + (std::uint64_t(l.width) * std::uint64_t(l.bpp) + 7) / 8;
    if (end > source.size())
        return core::fail(core::sprintf("image decode failed: the bitmap's pixel data ends past the end of the file "
                                        "(%d bytes needed, %d in the file)",
            end, source.size()));
    if (icon) {
        l.maskAt = l.pixelsAt + l.stride * std::uint64_t(l.height);
        l.maskStride = (std::uint64_t(l.width) + 31) / 32 * 4;
        // At 32 bits the alpha channel serves instead of the mask. At lower depths a mask that is
        // cut short is left out, and the icon is still read.
        l.iconMask = l.bpp < 32 && source.size() >= l.maskAt + l.maskStride * std::uint64_t(l.height);
    }
    return l;
}

core::Result<Layout> readFileLayout(PictureSource& source)
{
    std::array<std::uint8_t, 14> f {};
    std::size_t got = TRY(source.readAt(0, f.data(), f.size()));
    if (got < f.size() || f[0] != 'B' || f[1] != 'M')
        return core::fail("image decode failed: not a bitmap");
    // The bitmap header follows the 14-byte file header, whose word at byte 10 says where the
    // pixels start.
    return readLayout(source, 14, le32(&f[10]));
}

core::Result<HeldPicture> decode(PictureSource& source, Layout l, PixelBound bound, std::stop_token stop)
{
    Reader in(source, l);
    std::vector<std::uint8_t> rgba(std::size_t(SlicePixels) * 4);
    // Has to be settled before the main pass, as toRgba() reads in.alpha. The scan ends at the
    // first pixel with alpha above 0, so it covers the whole picture only when the channel is
    // empty. Alpha implies 16 or 32 bits, as word() requires.
    if (in.alpha) {
        // An alpha channel that is zero all over is taken for one the writer
        // left unset: the picture is opaque.
        bool seen = false;
        Channel a(l.masks[3]);
        for (int y = 0; y < l.height && !seen; ++y) {
            TRY(heedStop(stop));
            for (int x = 0; x < l.width && !seen; x += SlicePixels) {
                int n = std::min(SlicePixels, l.width - x);
                TRY(in.readSlice(y, x, n));
                for (int k = 0; k < n && !seen; ++k)
                    seen = a.of(in.word(k)) != 0;
            }
        }
        in.alpha = seen;
    }
    HeldRows rows(l.width, l.height, bound);
    for (int y = 0; y < l.height; ++y) {
        // Asked once a row, so a stop request takes effect within a row's work.
        TRY(heedStop(stop));
        for (int x = 0; x < l.width; x += SlicePixels) {
            int n = std::min(SlicePixels, l.width - x);
            TRY(in.readSlice(y, x, n));
            in.toRgba(n, rgba.data());
            if (in.mask) {
                // Bit 0x80 belongs to the slice's first pixel, which holds because x is a multiple
                // of 8. A set bit clears alpha and leaves the colour: with k = 10 the test is byte
                // 1 against 0x20.
                const std::uint8_t* bits = TRY(in.maskSlice(y, x, n));
                for (int k = 0; k < n; ++k)
                    if (bits[std::size_t(k) / 8] & (0x80 >> (k % 8)))
                        rgba[std::size_t(k) * 4 + 3] = 0;
            }
            rows.put(y, x, n, rgba.data());
        }
    }
    return rows.finish();
}

} // namespace toolkit::bitmap
