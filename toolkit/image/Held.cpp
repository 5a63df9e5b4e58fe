/*
 * Shrinks a picture by area average while its decoder is still delivering rows, so the full-size
 * picture need not be kept. HeldRows gives each run of pixels to an AreaShrink for the whole
 * picture and copies those in the top-left corner unshrunk. AreaShrink sums one source row across
 * into m_across; when another row starts, or at finish, that sum is spread down over the held rows
 * it touches. Colours are weighted by alpha throughout, and divided by it only on output. finish
 * moves the result out, so it ends the object's use.
 */
#include "toolkit/image/Held.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

// An AnyOrder sum is kept in units of 1/65536 of a held pixel's area: a
// premultiplied channel reaches at most 255 × 255 × 65536, within 32 bits.
constexpr double GridUnit = 65536.0;

std::uint8_t byte(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Premultiplied to straight, as the decoders hand pixels out.
void straighten(const std::uint8_t* in, std::uint8_t* out)
{
    unsigned a = in[3];
    out[3] = std::uint8_t(a);
    // Alpha 0 must not reach the division. Otherwise it rounds to nearest: channel 20 at alpha 51
    // gives (5100 + 25) / 51 = 100.
    for (int c = 0; c < 3; ++c)
        out[c] = a == 0 ? 0 : a == 255 ? in[c] : std::uint8_t(std::min(255u, (in[c] * 255u + a / 2) / a));
}

// `n` pixels to columns x, x + step, ... of row y, as straight RGBA.
void copyPixels(RgbaImage& out, int y, int x, int step, int n, const std::uint8_t* rgba, bool premultiplied)
{
    // Nothing is clipped here: callers limit n so that the last column still lies in the picture.
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* p = rgba + std::size_t(k) * 4;
        std::uint8_t* o = out.at(x + k * step, y);
        if (premultiplied)
            straighten(p, o);
        else
            std::memcpy(o, p, 4);
    }
}

} // namespace

PixelBound heldSize(int width, int height, PixelBound bound)
{
    // A bound of 0 or less leaves that side alone, and a side is never enlarged. The sides are
    // bounded separately: 4000×3000 with bounds 1000 and 0 becomes 1000×3000.
    return { bound.width > 0 ? std::min(width, bound.width) : width, bound.height > 0 ? std::min(height, bound.height) : height };
}

AreaShrink::AreaShrink(int srcWidth, int srcHeight, int width, int height, Order order)
    : m_srcW(srcWidth)
    , m_srcH(srcHeight)
    , m_order(order)
    , m_out(std::max(std::min(width, srcWidth), 0), std::max(std::min(height, srcHeight), 0))
    , m_copy(m_out.width == srcWidth && m_out.height == srcHeight)
    , m_lo(m_out.width)
{
    if (m_copy || m_out.empty())
        return;
    const std::size_t n = std::size_t(m_out.width) * 4;
    // One more column: a pixel's share past the last held column is zero,
    // but the sum needs somewhere to go.
    m_across.assign(n + 4, 0);
    // Held rows are no shorter than source rows, so a source row meets at most two of them and
    // top-down input needs just two sums. In any order, a held row may gain more until the end,
    // hence the full grid.
    if (order == Order::TopDown) {
        m_current.assign(n, 0);
        m_next.assign(n, 0);
    } else {
        m_grid.assign(n * std::size_t(m_out.height), 0);
    }
}

void AreaShrink::put(int y, int x, int step, int n, const std::uint8_t* rgba, bool premultiplied)
{
    if (y < 0 || y >= m_srcH || x < 0 || x >= m_srcW || step < 1 || n <= 0 || m_out.empty())
        return;
    // Cuts the run at the last source column: width 10, x 1 and step 4 leave (9 - 1) / 4 + 1 = 3
    // pixels, at 1, 5 and 9.
    n = std::min(n, (m_srcW - 1 - x) / step + 1);
    if (m_copy) {
        copyPixels(m_out, y, x, step, n, rgba, premultiplied);
        return;
    }
    if (y != m_rowY) {
        // The finished row must be folded in before emitRowsBefore, as it may hold the last share
        // of a held row about to be written. Pieces of the same row simply add up in m_across.
        flushRow();
        if (m_order == Order::TopDown && y < m_rowY)
            return; // rows never go back
        m_rowY = y;
        if (m_order == Order::TopDown)
            emitRowsBefore(y);
    }
    // Source column i spans [i·w, (i+1)·w) and held column c spans
    // [c·sw, (c+1)·sw): a source column meets at most two held columns.
    const std::int64_t w = m_out.width, sw = m_srcW;
    // Scaling by both widths keeps positions whole numbers. From 10 columns to 4, source column 2
    // spans [8, 12) and the boundary lies at 10, so held columns 0 and 1 get a weight of 2 each.
    std::int64_t pos = std::int64_t(x) * w;
    std::int64_t c = pos / sw;
    std::int64_t boundary = (c + 1) * sw;
    const std::int64_t advance = std::int64_t(step) * w;
    m_lo = std::min(m_lo, int(c));
    double* across = m_across.data();
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* p = rgba + std::size_t(k) * 4;
        // A clear pixel adds nothing, so its hidden colour cannot tint its neighbours; a wholly
        // clear row leaves m_hi below m_lo.
        if (p[3] != 0) {
            double a = p[3];
            double v0, v1, v2;
            // Both branches arrive at colour × alpha on one scale: straight 200 at alpha 51 gives
            // 10200, and so does its premultiplied 40 × 255.
            if (premultiplied) {
                v0 = p[0] * 255.0;
                v1 = p[1] * 255.0;
                v2 = p[2] * 255.0;
            } else {
                v0 = p[0] * a;
                v1 = p[1] * a;
                v2 = p[2] * a;
            }
            double* o = across + c * 4;
            std::int64_t end = pos + w;
            if (end <= boundary) {
                double s = double(w);
                o[0] += v0 * s;
                o[1] += v1 * s;
                o[2] += v2 * s;
                o[3] += a * s;
            } else {
                double first = double(boundary - pos), rest = double(end - boundary);
                o[0] += v0 * first;
                o[1] += v1 * first;
                o[2] += v2 * first;
                o[3] += a * first;
                o[4] += v0 * rest;
                o[5] += v1 * rest;
                o[6] += v2 * rest;
                o[7] += a * rest;
                m_hi = std::max(m_hi, int(c + 1));
            }
            m_hi = std::max(m_hi, int(c));
        }
        pos += advance;
        // A loop, because a step above 1 can pass several held columns: from 10 columns to 4, step
        // 8 advances by 32 and crosses three boundaries.
        while (pos >= boundary) {
            ++c;
            boundary += sw;
        }
    }
}

void AreaShrink::row(const std::uint8_t* rgba)
{
    // Rows beyond the source height are counted but ignored.
    if (m_nextRow < m_srcH)
        put(m_nextRow, 0, 1, m_srcW, rgba);
    ++m_nextRow;
}

void AreaShrink::flushRow()
{
    const int y = m_rowY;
    // No row yet, or nothing but clear pixels: m_across holds no sum, and only the column range is
    // reset.
    if (y < 0 || m_hi < m_lo) {
        m_lo = m_out.width;
        m_hi = -1;
        return;
    }
    m_hi = std::min(m_hi, m_out.width - 1);
    // Source row y spans [y·h, (y+1)·h), held row r spans [r·sh, (r+1)·sh).
    const std::int64_t h = m_out.height, sh = m_srcH;
    const std::int64_t r = std::int64_t(y) * h / sh;
    // The part of the source row inside held row r; the remainder falls to r + 1. From 5 rows to
    // 2, row 2 spans [4, 6) across the boundary at 5, giving 1 and 1. The last source row ends on
    // a boundary, so nothing spills past the bottom.
    const std::int64_t first = std::min((std::int64_t(y) + 1) * h, (r + 1) * sh) - std::int64_t(y) * h;
    const std::int64_t rest = h - first;
    const std::size_t lo = std::size_t(m_lo) * 4, hi = std::size_t(m_hi + 1) * 4;
    if (m_order == Order::TopDown) {
        for (std::size_t i = lo; i < hi; ++i) {
            // m_current stands for held row r because put has already emitted the rows that ended
            // before this source row.
            m_current[i] += m_across[i] * double(first);
            if (rest > 0)
                m_next[i] += m_across[i] * double(rest);
        }
    } else {
        // The weights over one held pixel add up to srcW × srcH, so this factor turns full cover
        // into GridUnit.
        const double unit = GridUnit / (double(m_srcW) * double(m_srcH));
        auto add = [&](std::int64_t row, std::int64_t weight) {
            if (row >= h || weight <= 0)
                return;
            std::uint32_t* g = m_grid.data() + std::size_t(row) * std::size_t(m_out.width) * 4;
            const double scale = double(weight) * unit;
            for (std::size_t i = lo; i < hi; ++i)
                g[i] += std::uint32_t(std::llround(m_across[i] * scale));
        };
        add(r, first);
        add(r + 1, rest);
    }
    // Clears only the columns touched, plus the spare one, ready for the next row.
    std::fill(m_across.begin() + std::ptrdiff_t(lo), m_across.begin() + std::ptrdiff_t(hi + 4), 0.0);
    m_lo = m_out.width;
    m_hi = -1;
}

void AreaShrink::emitRowsBefore(std::int64_t srcY)
{
    // A held row is whole once the source rows before srcY cover it.
    const std::int64_t h = m_out.height, sh = m_srcH;
    // From 5 rows to 2, held row 0 ends at 5: it is not whole at source row 2 (4) but is at row 3
    // (6). Source rows that were skipped count as transparent.
    while (m_outY < m_out.height && (std::int64_t(m_outY) + 1) * sh <= srcY * h)
        emitRow();
}

void AreaShrink::emitRow()
{
    const double total = double(m_srcW) * double(m_srcH);
    for (int x = 0; x < m_out.width; ++x) {
        const double* s = &m_current[std::size_t(x) * 4];
        std::uint8_t* o = m_out.at(x, m_outY);
        if (s[3] <= 0) {
            std::memset(o, 0, 4);
            continue;
        }
        // Dividing by the alpha sum gives straight colour, while alpha is averaged over the whole
        // area: half opaque red and half clear stays red 255 with alpha 128.
        for (int c = 0; c < 3; ++c)
            o[c] = byte(s[c] / s[3]);
        o[3] = byte(s[3] / total);
    }
    ++m_outY;
    // The spill into the following row becomes the current sum; the old buffer is zeroed to
    // collect the next spill.
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0.0);
}

RgbaImage AreaShrink::finish()
{
    if (m_copy || m_out.empty())
        return std::move(m_out);
    flushRow();
    if (m_order == Order::TopDown) {
        // Writes out what is left, including rows for which no source arrived; those come out
        // transparent.
        while (m_outY < m_out.height)
            emitRow();
    } else {
        const std::uint32_t* g = m_grid.data();
        for (std::size_t i = 0, n = std::size_t(m_out.width) * std::size_t(m_out.height); i < n; ++i, g += 4) {
            std::uint8_t* o = m_out.pixels.data() + i * 4;
            if (g[3] == 0) {
                std::memset(o, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                o[c] = byte(double(g[c]) / double(g[3]));
            o[3] = byte(double(g[3]) / GridUnit);
        }
        // Swapping with an empty vector releases the grid's memory, which clear() would keep.
        std::vector<std::uint32_t>().swap(m_grid);
    }
    return std::move(m_out);
}

HeldRows::HeldRows(int width, int height, PixelBound bound, Order order)
    : m_width(width)
    , m_height(height)
    , m_whole(width, height, heldSize(width, height, bound).width, heldSize(width, height, bound).height, order)
{
    PixelBound held = heldSize(width, height, bound);
    // The corner has the held size but shows source pixels one to one. When nothing is shrunk, the
    // whole picture already has them all.
    if (held.width != width || held.height != height)
        m_corner = RgbaImage(held.width, held.height);
}

void HeldRows::put(int y, int x, int step, int n, const std::uint8_t* rgba, bool premultiplied)
{
    m_whole.put(y, x, step, n, rgba, premultiplied);
    if (y < 0 || y >= m_corner.height || x < 0 || x >= m_corner.width || step < 1 || n <= 0)
        return;
    // Clipped to the corner's own width, as the run was measured for the source: in a corner 100
    // wide, a run from x 90 keeps at most 10 pixels.
    copyPixels(m_corner, y, x, step, std::min(n, (m_corner.width - 1 - x) / step + 1), rgba, premultiplied);
}

HeldPicture HeldRows::finish()
{
    HeldPicture p;
    // The source's size, not the held one, which the whole image carries itself.
    p.width = m_width;
    p.height = m_height;
    p.whole = m_whole.finish();
    p.corner = std::move(m_corner);
    return p;
}

} // namespace toolkit
