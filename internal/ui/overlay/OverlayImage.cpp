#include "internal/ui/overlay/OverlayImage.h"

#include <algorithm>

namespace ui {

void RGBAImage::blend(int x, int y, RGBA c, std::uint8_t coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0)
        return;
    auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    unsigned sa = (unsigned(coverage) * c.a + 127) / 255;
    if (sa == 0)
        return;
    unsigned da = p[3];
    if (da == 0 || sa == 255) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = static_cast<std::uint8_t>(sa);
        return;
    }
    // Straight-alpha "over": out = src + dst * (1 - srcA).
    unsigned dw = da * (255 - sa) / 255;
    unsigned oa = sa + dw;
    auto mix = [&](std::uint8_t s, std::uint8_t d) {
        return static_cast<std::uint8_t>((unsigned(s) * sa + unsigned(d) * dw + oa / 2) / oa);
    };
    p[0] = mix(c.r, p[0]);
    p[1] = mix(c.g, p[1]);
    p[2] = mix(c.b, p[2]);
    p[3] = static_cast<std::uint8_t>(std::min(255u, oa));
}

void AlphaMask::blend(int x, int y, RGBA c, std::uint8_t coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0)
        return;
    auto& p = pixels[static_cast<std::size_t>(y) * width + x];
    p = static_cast<std::uint8_t>(std::max<unsigned>(p, coverage));
}

} // namespace ui
