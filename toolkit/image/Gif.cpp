// A GIF's first frame through giflib, a line at a time, on its screen: the
// screen around the frame is transparent, as is the frame's transparent
// colour. An interlaced frame's lines come in four passes and are kept, a
// byte a pixel, until the last.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"

namespace toolkit {

namespace {

struct GifInput {
    std::string_view bytes;
    std::size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int n)
{
    auto* in = static_cast<GifInput*>(gif->UserData);
    std::size_t take = std::min(std::size_t(std::max(n, 0)), in->bytes.size() - in->pos);
    std::memcpy(out, in->bytes.data() + in->pos, take);
    in->pos += take;
    return int(take);
}

struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

std::unexpected<core::Error> gifFailed(int code)
{
    const char* why = GifErrorString(code);
    return core::fail(std::string("image decode failed: unreadable GIF (") + (why ? why : "unknown error") + ")");
}

} // namespace

core::Result<HeldPicture> decodeGifHeld(std::string_view bytes, PixelBound bound)
{
    GifInput input { bytes };
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gifRead, &error));
    if (!gif)
        return gifFailed(error);
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return gifFailed(gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            return core::fail("image decode failed: unreadable GIF (no frame)");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                return gifFailed(gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparent = ext[4];
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    return gifFailed(gif->Error);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return gifFailed(gif->Error);
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        int screenW = gif->SWidth, screenH = gif->SHeight;
        if (!map)
            return core::fail("image decode failed: unreadable GIF (no colour table)");
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > screenW || d.Top + d.Height > screenH)
            return core::fail("image decode failed: unreadable GIF (the first frame lies outside its screen)");
        TRY(checkImageSize(screenW, screenH));
        std::vector<GifPixelType> line(std::size_t(d.Width));
        std::vector<GifPixelType> frame;
        if (d.Interlace) {
            frame.resize(std::size_t(d.Width) * std::size_t(d.Height));
            static constexpr int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    if (DGifGetLine(gif.get(), frame.data() + std::size_t(y) * std::size_t(d.Width), d.Width) == GIF_ERROR)
                        return gifFailed(gif->Error);
        }
        HeldRows rows(screenW, screenH, bound);
        std::vector<std::uint8_t> rgba(std::size_t(screenW) * 4, 0);
        for (int y = 0; y < screenH; ++y) {
            bool inFrame = y >= d.Top && y < d.Top + d.Height;
            std::fill(rgba.begin(), rgba.end(), std::uint8_t(0));
            if (inFrame) {
                const GifPixelType* px = nullptr;
                if (d.Interlace) {
                    px = frame.data() + std::size_t(y - d.Top) * std::size_t(d.Width);
                } else {
                    if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR)
                        return gifFailed(gif->Error);
                    px = line.data();
                }
                for (int x = 0; x < d.Width; ++x) {
                    std::uint8_t* o = &rgba[std::size_t(d.Left + x) * 4];
                    int i = px[x];
                    if (i == transparent)
                        continue;
                    if (i < map->ColorCount) {
                        o[0] = map->Colors[i].Red;
                        o[1] = map->Colors[i].Green;
                        o[2] = map->Colors[i].Blue;
                    }
                    o[3] = 255;
                }
            }
            rows.row(rgba.data());
        }
        return rows.finish();
    }
}

} // namespace toolkit
