#include "toolkit/image/Held.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace toolkit {

PixelBound heldSize(int width, int height, PixelBound bound)
{
    return { bound.width > 0 ? std::min(width, bound.width) : width, bound.height > 0 ? std::min(height, bound.height) : height };
}

AreaShrink::AreaShrink(int srcWidth, int srcHeight, int width, int height)
    : m_srcW(srcWidth)
    , m_srcH(srcHeight)
    , m_out(std::min(width, srcWidth), std::min(height, srcHeight))
{
    if (m_out.width == m_srcW)
        return;
    // Source column i spans [i·w, (i+1)·w) and output column x spans
    // [x·sw, (x+1)·sw): a source column meets at most two output columns.
    auto w = std::int64_t(m_out.width), sw = std::int64_t(m_srcW);
    m_col.resize(std::size_t(m_srcW));
    m_colShare.resize(std::size_t(m_srcW));
    for (std::int64_t i = 0; i < sw; ++i) {
        std::int64_t x = i * w / sw;
        m_col[std::size_t(i)] = std::int32_t(x);
        m_colShare[std::size_t(i)] = std::min((i + 1) * w, (x + 1) * sw) - i * w;
    }
    m_across.assign(std::size_t(m_out.width) * 4, 0);
}

void AreaShrink::row(const std::uint8_t* rgba)
{
    if (m_srcY >= m_srcH)
        return;
    int y = m_srcY++;
    if (m_out.width == m_srcW && m_out.height == m_srcH) {
        std::memcpy(m_out.at(0, y), rgba, std::size_t(m_srcW) * 4);
        return;
    }
    const double* across = nullptr;
    if (m_out.width == m_srcW) {
        // Only the height shrinks: the row as it is, premultiplied.
        m_across.assign(std::size_t(m_srcW) * 4, 0);
        for (int i = 0; i < m_srcW; ++i) {
            const std::uint8_t* p = rgba + std::size_t(i) * 4;
            double a = p[3];
            double* o = &m_across[std::size_t(i) * 4];
            o[0] = p[0] * a;
            o[1] = p[1] * a;
            o[2] = p[2] * a;
            o[3] = a;
        }
        across = m_across.data();
    } else {
        std::fill(m_across.begin(), m_across.end(), 0.0);
        const double whole = double(m_out.width);
        for (int i = 0; i < m_srcW; ++i) {
            const std::uint8_t* p = rgba + std::size_t(i) * 4;
            if (p[3] == 0)
                continue;
            double a = p[3];
            double v[4] = { p[0] * a, p[1] * a, p[2] * a, a };
            std::size_t x = std::size_t(m_col[std::size_t(i)]);
            double first = double(m_colShare[std::size_t(i)]);
            double* o = &m_across[x * 4];
            for (int c = 0; c < 4; ++c)
                o[c] += v[c] * first;
            if (first < whole) {
                double rest = whole - first;
                for (int c = 0; c < 4; ++c)
                    o[4 + c] += v[c] * rest;
            }
        }
        across = m_across.data();
    }
    // Source row y spans [y·h, (y+1)·h), output row r spans [r·sh, (r+1)·sh).
    auto h = std::int64_t(m_out.height), sh = std::int64_t(m_srcH);
    std::size_t n = std::size_t(m_out.width) * 4;
    if (m_current.empty()) {
        m_current.assign(n, 0);
        m_next.assign(n, 0);
    }
    std::int64_t r = std::int64_t(y) * h / sh;
    std::int64_t first = std::min((std::int64_t(y) + 1) * h, (r + 1) * sh) - std::int64_t(y) * h;
    std::int64_t rest = h - first;
    for (std::size_t i = 0; i < n; ++i) {
        m_current[i] += across[i] * double(first);
        if (rest > 0)
            m_next[i] += across[i] * double(rest);
    }
    if ((std::int64_t(y) + 1) * h >= (r + 1) * sh)
        emit();
}

void AreaShrink::emit()
{
    if (m_outY >= m_out.height)
        return;
    double total = double(m_srcW) * double(m_srcH);
    for (int x = 0; x < m_out.width; ++x) {
        const double* s = &m_current[std::size_t(x) * 4];
        std::uint8_t* o = m_out.at(x, m_outY);
        if (s[3] <= 0) {
            std::memset(o, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            o[c] = std::uint8_t(std::clamp(std::lround(s[c] / s[3]), 0L, 255L));
        o[3] = std::uint8_t(std::clamp(std::lround(s[3] / total), 0L, 255L));
    }
    ++m_outY;
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0.0);
}

RgbaImage AreaShrink::finish() { return std::move(m_out); }

HeldRows::HeldRows(int width, int height, PixelBound bound)
    : m_width(width)
    , m_height(height)
    , m_whole(width, height, heldSize(width, height, bound).width, heldSize(width, height, bound).height)
{
    PixelBound held = heldSize(width, height, bound);
    if (held.width != width || held.height != height)
        m_corner = RgbaImage(held.width, held.height);
}

void HeldRows::row(const std::uint8_t* rgba)
{
    if (m_y >= m_height)
        return;
    m_whole.row(rgba);
    if (m_y < m_corner.height)
        std::memcpy(m_corner.at(0, m_y), rgba, std::size_t(m_corner.width) * 4);
    ++m_y;
}

HeldPicture HeldRows::finish()
{
    HeldPicture p;
    p.width = m_width;
    p.height = m_height;
    p.whole = m_whole.finish();
    p.corner = std::move(m_corner);
    return p;
}

HeldPicture heldFrom(RgbaImage image, PixelBound bound)
{
    PixelBound held = heldSize(image.width, image.height, bound);
    if (held.width == image.width && held.height == image.height) {
        HeldPicture p;
        p.width = image.width;
        p.height = image.height;
        p.whole = std::move(image);
        return p;
    }
    RgbaImage straight = image.premultiplied ? RgbaImage() : std::move(image);
    if (straight.empty()) {
        straight = std::move(image);
        straight.premultiplied = false;
        for (std::size_t i = 0; i + 3 < straight.pixels.size(); i += 4) {
            unsigned a = straight.pixels[i + 3];
            for (int c = 0; c < 3; ++c)
                straight.pixels[i + c] = a ? std::uint8_t(std::min(255u, (straight.pixels[i + c] * 255u + a / 2) / a)) : 0;
        }
    }
    HeldRows rows(straight.width, straight.height, bound);
    for (int y = 0; y < straight.height; ++y)
        rows.row(straight.at(0, y));
    return rows.finish();
}

} // namespace toolkit
