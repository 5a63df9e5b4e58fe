#include "toolkit/image/PixelsHeld.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Bitmap.h"
#include "toolkit/image/Source.h"

namespace toolkit::held {

std::uint64_t lzwMostOutput(std::uint64_t bytes, int codeBits)
{
    // The k-th code after a clear yields at most k bytes (each entry is one
    // byte longer than the one before it), and none more than the longest
    // entry a 12-bit code can name. The codes widen as the dictionary grows,
    // one bit each time its next entry reaches a power of two (the later of
    // the rules decoders follow: the narrowest codes, the most output);
    // without a clear the entries only grow, so a clear never yields more.
    constexpr std::uint64_t longest = 4096;
    constexpr int widest = 12;
    int width = std::clamp(codeBits, 1, widest);
    std::uint64_t bits = bytes * 8, output = 0, next = (std::uint64_t(1) << (width - 1)) + 2;
    for (std::uint64_t k = 1;; ++k) {
        if (width >= widest || next > 4095) {
            // Every code from here on is as wide: codes k to `last` yield
            // min(j, longest) bytes each.
            std::uint64_t last = k + bits / std::uint64_t(width) - 1;
            auto upTo = [](std::uint64_t n) { return n * (n + 1) / 2; };
            std::uint64_t growing = std::min(last, longest);
            if (growing >= k)
                output += upTo(growing) - upTo(k - 1);
            if (last > longest)
                output += (last - std::max(longest, k - 1)) * longest;
            return output;
        }
        if (bits < std::uint64_t(width))
            return output;
        bits -= std::uint64_t(width);
        output += std::min(k, longest);
        if (k >= 2)
            ++next;
        if ((next & ((std::uint64_t(1) << width) - 1)) == 0)
            ++width;
    }
}

std::uint64_t lzwLeastInput(std::uint64_t output, int codeBits)
{
    std::uint64_t low = 0, high = 1;
    while (lzwMostOutput(high, codeBits) < output)
        high *= 2;
    while (low < high) {
        std::uint64_t mid = low + (high - low) / 2;
        if (lzwMostOutput(mid, codeBits) >= output)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

namespace {

// Reads bytes as stb does: past the end every byte reads as zero and the
// position may run past the end (a skip is not clamped).
class Bytes {
public:
    explicit Bytes(std::string_view b)
        : m_b(b)
    {
    }
    int get8()
    {
        if (m_pos >= m_b.size())
            return 0;
        return static_cast<unsigned char>(m_b[m_pos++]);
    }
    std::uint32_t be16()
    {
        std::uint32_t hi = std::uint32_t(get8());
        return hi << 8 | std::uint32_t(get8());
    }
    std::uint32_t le16()
    {
        std::uint32_t lo = std::uint32_t(get8());
        return lo | std::uint32_t(get8()) << 8;
    }
    void skip(std::uint64_t n) { m_pos += n; }
    bool atEnd() const { return m_pos >= m_b.size(); }
    std::uint64_t pos() const { return m_pos; }
    void seek(std::uint64_t p) { m_pos = p; }
    std::uint64_t size() const { return m_b.size(); }
    int at(std::uint64_t p) const { return p < m_b.size() ? static_cast<unsigned char>(m_b[p]) : 0; }

private:
    std::string_view m_b;
    std::uint64_t m_pos = 0;
};

std::uint32_t le(std::string_view b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

std::uint32_t be32(std::string_view b, std::uint64_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b[std::size_t(at) + std::size_t(i)]);
    return v;
}

std::unexpected<core::Error> shorterThanPicture(std::string_view format, std::uint64_t needed, std::uint64_t held)
{
    return core::fail(core::sprintf(
        "image decode failed: the %s's pixel data is shorter than its picture (%d bytes needed, %d in the file)", format,
        needed, held));
}

// ---- JPEG ----

constexpr int NoMarker = 0xff;

bool isSof(int m) { return m == 0xc0 || m == 0xc1 || m == 0xc2; }

// stb's marker read: a byte other than 0xFF is no marker (and is consumed),
// fill bytes are skipped.
int jpegMarker(Bytes& in)
{
    int x = in.get8();
    if (x != 0xff)
        return NoMarker;
    while (x == 0xff)
        x = in.get8();
    return x;
}

// The segments stb reads between the frame and scans; false where stb
// refuses the file.
bool skipJpegSegment(Bytes& in, int m)
{
    if (m == 0xdd)
        return in.be16() == 4 && (in.skip(2), true);
    if (m == 0xdb || m == 0xc4 || (m >= 0xe0 && m <= 0xef) || m == 0xfe) {
        std::uint32_t length = in.be16();
        if (length < 2)
            return false;
        in.skip(length - 2);
        return true;
    }
    return false;
}

struct JpegComponent {
    int id = 0;
    std::uint64_t blocks = 0;
    bool covered = false;
};

// The entropy-coded bytes of a scan up to the marker that ends it (restart
// markers and stuffed zeros do not end it); the position is left after that
// marker, which is returned (none at the end of the file).
int countScanBytes(Bytes& in, std::uint64_t& count)
{
    std::uint64_t p = in.pos(), start = p, markers = 0;
    while (p < in.size()) {
        if (in.at(p) != 0xff) {
            ++p;
            continue;
        }
        std::uint64_t q = p + 1;
        while (q < in.size() && in.at(q) == 0xff)
            ++q;
        if (q >= in.size())
            break;
        int c = in.at(q);
        if (c == 0) {
            p = q + 1;
            continue;
        }
        if (c >= 0xd0 && c <= 0xd7) {
            markers += q + 1 - p;
            p = q + 1;
            continue;
        }
        count = p - start - markers;
        in.seek(q + 1);
        return c;
    }
    count = in.size() - start - markers;
    in.seek(in.size());
    return NoMarker;
}

} // namespace

core::Result<> checkJpegPixelsInFile(std::string_view bytes)
{
    // The walk follows stb's: where stb would refuse the file, the check
    // stops and leaves the refusal to it.
    Bytes in(bytes);
    if (jpegMarker(in) != 0xd8)
        return {};
    int m = jpegMarker(in);
    while (!isSof(m)) {
        if (!skipJpegSegment(in, m))
            return {};
        m = jpegMarker(in);
        while (m == NoMarker) {
            if (in.atEnd())
                return {};
            m = jpegMarker(in);
        }
    }
    bool progressive = m == 0xc2;
    std::uint32_t frameLength = in.be16();
    if (in.get8() != 8)
        return {};
    std::uint64_t height = in.be16(), width = in.be16();
    int count = in.get8();
    if (width == 0 || height == 0 || (count != 1 && count != 3 && count != 4) || frameLength != 8 + 3 * std::uint32_t(count))
        return {};
    std::array<JpegComponent, 4> comps;
    std::array<int, 4> hs {}, vs {};
    int hMax = 1, vMax = 1;
    for (int i = 0; i < count; ++i) {
        comps[std::size_t(i)].id = in.get8();
        int q = in.get8();
        hs[std::size_t(i)] = q >> 4;
        vs[std::size_t(i)] = q & 15;
        in.get8();
        if (hs[std::size_t(i)] < 1 || hs[std::size_t(i)] > 4 || vs[std::size_t(i)] < 1 || vs[std::size_t(i)] > 4)
            return {};
        hMax = std::max(hMax, hs[std::size_t(i)]);
        vMax = std::max(vMax, vs[std::size_t(i)]);
    }
    for (int i = 0; i < count; ++i) {
        // A component's own blocks, as a scan of it alone codes them.
        auto h = std::uint64_t(hs[std::size_t(i)]), v = std::uint64_t(vs[std::size_t(i)]);
        std::uint64_t cw = (width * h + std::uint64_t(hMax) - 1) / std::uint64_t(hMax);
        std::uint64_t ch = (height * v + std::uint64_t(vMax) - 1) / std::uint64_t(vMax);
        comps[std::size_t(i)].blocks = ((cw + 7) / 8) * ((ch + 7) / 8);
    }

    m = jpegMarker(in);
    while (m != 0xd9) {
        if (m == 0xda) {
            in.skip(2);
            int n = in.get8();
            if (n < 1 || n > count)
                return {};
            std::uint64_t blocks = 0;
            std::array<JpegComponent*, 4> scanned {};
            for (int i = 0; i < n; ++i) {
                int id = in.get8();
                in.get8();
                auto it = std::find_if(comps.begin(), comps.begin() + count, [id](const JpegComponent& c) { return c.id == id; });
                if (it == comps.begin() + count)
                    return {};
                blocks += it->blocks;
                scanned[std::size_t(i)] = &*it;
            }
            int spectralStart = in.get8();
            in.get8();
            int approximation = in.get8();
            // A sequential scan codes every block with at least a DC code and
            // an end-of-block code, each at least one bit. A progressive DC
            // scan needs at least one bit a block (a code, or the refining
            // bit); its AC scans may skip thousands of blocks with one run.
            std::uint64_t bitsNeeded = !progressive ? 2 * blocks : spectralStart == 0 ? blocks : 0;
            bool covers = !progressive || (spectralStart == 0 && (approximation >> 4) == 0);
            std::uint64_t held = 0;
            m = countScanBytes(in, held);
            std::uint64_t needed = (bitsNeeded + 7) / 8;
            if (held < needed)
                return shorterThanPicture("JPEG", needed, held);
            if (covers)
                for (int i = 0; i < n; ++i)
                    scanned[std::size_t(i)]->covered = true;
            if (m == NoMarker)
                return {};
            continue;
        }
        if (m == 0xdc) {
            if (in.be16() != 4 || in.be16() != height)
                return {};
        } else if (!skipJpegSegment(in, m)) {
            return {};
        }
        m = jpegMarker(in);
    }
    for (int i = 0; i < count; ++i)
        if (!comps[std::size_t(i)].covered)
            return core::fail(core::sprintf(
                "image decode failed: the JPEG's pixel data is shorter than its picture (no scan holds its component %d)",
                comps[std::size_t(i)].id));
    return {};
}

// ---- GIF ----

core::Result<> checkGifPixelsInFile(std::string_view bytes)
{
    if (bytes.size() < 13)
        return {};
    std::uint64_t screenW = le(bytes, 6, 2), screenH = le(bytes, 8, 2);
    int flags = static_cast<unsigned char>(bytes[10]);
    Bytes in(bytes);
    in.seek(13);
    if (flags & 0x80)
        in.skip(3 * (std::uint64_t(2) << (flags & 7)));
    auto skipSubBlocks = [&in] {
        std::uint64_t data = 0;
        for (int len = in.get8(); len != 0; len = in.get8()) {
            data += std::min<std::uint64_t>(std::uint64_t(len), in.atEnd() ? 0 : in.size() - in.pos());
            in.skip(std::uint64_t(len));
        }
        return data;
    };
    // A decoder may set the whole screen up before it reads the first frame,
    // so a first frame that does not read is refused here rather than left
    // to the decoder.
    auto unreadable = [](const char* why) {
        return core::fail(std::string("image decode failed: the GIF's first frame does not read (") + why + ")");
    };
    for (;;) {
        if (in.atEnd())
            return unreadable("no frame before the end of the file");
        int tag = in.get8();
        if (tag == 0x21) {
            int ext = in.get8();
            if (ext == 0xf9) {
                int len = in.get8();
                if (len != 4) {
                    in.skip(std::uint64_t(len));
                    continue;
                }
                in.skip(4);
            }
            skipSubBlocks();
            continue;
        }
        if (tag != 0x2c)
            return unreadable(tag == 0x3b ? "no frame" : "an unknown block");
        std::uint64_t x = in.le16(), y = in.le16(), w = in.le16(), h = in.le16();
        int local = in.get8();
        if (x + w > screenW || y + h > screenH)
            return core::fail(core::sprintf("image decode failed: the GIF's first frame (%d×%d at %d,%d) lies outside its "
                                            "%d×%d screen",
                w, h, x, y, screenW, screenH));
        if (w == 0 || h == 0)
            return unreadable("an empty frame");
        if (local & 0x80)
            in.skip(3 * (std::uint64_t(2) << (local & 7)));
        else if (!(flags & 0x80))
            return unreadable("no colour table");
        int minCodeSize = in.get8();
        if (minCodeSize > 12)
            return unreadable("a code size past 12 bits");
        std::uint64_t data = skipSubBlocks();
        std::uint64_t frame = w * h;
        if (lzwMostOutput(data, minCodeSize + 1) < frame)
            return shorterThanPicture("GIF", lzwLeastInput(frame, minCodeSize + 1), data);
        return refuseMostlyEmptyGif(screenW, screenH, w, h);
    }
}

core::Result<> refuseMostlyEmptyGif(std::uint64_t screenW, std::uint64_t screenH, std::uint64_t frameW, std::uint64_t frameH)
{
    // Not a bound but a policy: the screen around the first frame is left
    // empty, and a picture mostly empty is taken for a mistake (a frame of a
    // few bytes on a screen of millions of pixels). An honest small frame on
    // a large screen is refused too.
    std::uint64_t frame = frameW * frameH, screen = screenW * screenH;
    std::uint64_t uncovered = screen > frame ? screen - frame : 0;
    if (uncovered > (std::uint64_t(1) << 20) && uncovered > 3 * frame)
        return core::fail(core::sprintf("image decode failed: the GIF's first frame covers %d×%d of its %d×%d "
                                        "pixels; a picture whose first frame leaves more than three quarters of it "
                                        "empty is not shown",
            frameW, frameH, screenW, screenH));
    return {};
}

// ---- PNG ----

core::Result<> checkPngPixelsInFile(std::string_view bytes)
{
    std::uint64_t pos = 8, idat = 0;
    std::uint64_t width = 0, height = 0, depth = 0, channels = 0;
    bool first = true;
    while (pos + 8 <= bytes.size()) {
        std::uint64_t length = be32(bytes, pos);
        std::string_view type = bytes.substr(std::size_t(pos + 4), 4);
        std::uint64_t data = pos + 8;
        if (first) {
            if (type != "IHDR" || length < 13 || data + 13 > bytes.size())
                return {};
            width = be32(bytes, data);
            height = be32(bytes, data + 4);
            depth = static_cast<unsigned char>(bytes[std::size_t(data + 8)]);
            static constexpr std::array<int, 7> perType { 1, 0, 3, 1, 2, 0, 4 };
            int colour = static_cast<unsigned char>(bytes[std::size_t(data + 9)]);
            channels = colour < 7 ? std::uint64_t(perType[std::size_t(colour)]) : 0;
            first = false;
        } else if (type == "IDAT") {
            idat += std::min(length, bytes.size() - data);
        } else if (type == "IEND") {
            break;
        }
        pos = data + length + 4;
    }
    if (first || channels == 0)
        return {};
    // The pixels without their rows' filter bytes, interlaced or not.
    std::uint64_t pixels = width * height * channels * depth / 8;
    if (idat * DeflateMostPerByte < pixels)
        return shorterThanPicture("PNG", (pixels + DeflateMostPerByte - 1) / DeflateMostPerByte, idat);
    return {};
}

// ---- BMP ----

// A decoder that filled the rows a bitmap lacks with zeros let a 54-byte
// header claim a 5792×5792 picture of nothing; one that read any compression
// it did not know as plain rows let the header skip that check. The
// bitmap's layout as our reader takes it (toolkit/image/Bitmap.h) refuses
// both: rows that end past the end of the file, and every compression but
// plain rows and bit fields.
core::Result<> checkBmpPixelsInFile(std::string_view b)
{
    MemorySource source(b);
    TRY(bitmap::readFileLayout(source));
    return {};
}

core::Result<> checkStbPixelsInFile(std::string_view b)
{
    if (b.starts_with("BM"))
        return checkBmpPixelsInFile(b);
    if (b.starts_with("\xff\xd8\xff"))
        return checkJpegPixelsInFile(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a"))
        return checkGifPixelsInFile(b);
    if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return checkPngPixelsInFile(b);
    return {};
}

} // namespace toolkit::held
