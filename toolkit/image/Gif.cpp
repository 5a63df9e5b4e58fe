// A GIF's first frame through giflib, a line at a time, on its screen: the
// screen around the frame is transparent, as is the frame's transparent
// colour. An interlaced frame's lines come in four passes and go to the
// area average where they lie.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/PixelsHeld.h"
#include "toolkit/image/Source.h"

namespace toolkit {

namespace {

// Reaches gifRead through giflib's UserData. giflib sees a failed read only as a short count, so
// the flag keeps the real cause for the error text.
struct GifInput {
    SourceReader* in;
    bool failed = false;
};

int gifRead(GifFileType* gif, GifByteType* out, int n)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    // A negative count is raised to 0, as the cast to size_t would turn it into a huge one.
    auto got = input->in->read(out, std::size_t(std::max(n, 0)));
    if (!got) {
        input->failed = true;
        return 0;
    }
    return int(*got);
}

struct GifCloser {
    void operator()(GifFileType* g) const
    {
        // DGifCloseFile needs somewhere to put its error; a deleter has nobody to report it to, so
        // it is dropped.
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

std::unexpected<core::Error> gifFailed(int code)
{
    // GifErrorString gives null for a code it does not know, and building a std::string from null
    // is undefined.
    const char* why = GifErrorString(code);
    return core::fail(std::string("image decode failed: unreadable GIF (") + (why ? why : "unknown error") + ")");
}

} // namespace

core::Result<HeldPicture> decodeGifHeld(PictureSource& source, PixelBound bound, std::stop_token stop)
{
    // The reader and the input are declared before the gif handle, so they are destroyed after it:
    // giflib keeps a pointer to the input while the handle is open.
    SourceReader reader(source, stop);
    GifInput input { &reader };
    auto failed = [&](int code) -> std::unexpected<core::Error> {
        // The causes are asked from outermost to innermost: a cancel or a failed read can also
        // surface as a giflib error, whose text would then mislead.
        if (stop.stop_requested())
            return core::fail("image decode failed: cancelled");
        if (input.failed)
            return core::fail("image decode failed: the file does not read");
        return gifFailed(code);
    };
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gifRead, &error));
    if (!gif)
        return failed(error);
    // -1 matches no pixel, since indices run from 0 to 255. A value set by an extension holds
    // until the frame that follows it.
    int transparent = -1;
    // Walks the records up to the first image and returns from there, so later frames are not
    // read.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return failed(gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            return core::fail("image decode failed: unreadable GIF (no frame)");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                return failed(gif->Error);
            // ext[0] is the block's length, so at least 4 means ext[4] belongs to it. Bit 0 of the
            // flags in ext[1] says whether that index counts: flags 1 with ext[4] = 7 makes colour
            // 7 transparent.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparent = ext[4];
            // All sub-blocks must be read before the next record can be; giflib sets ext to null
            // at the end of the chain.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    return failed(gif->Error);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return failed(gif->Error);
        const GifImageDesc& d = gif->Image;
        // The frame's own colour table takes precedence over the screen's.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        const int screenW = gif->SWidth, screenH = gif->SHeight;
        if (!map)
            return core::fail("image decode failed: unreadable GIF (no colour table)");
        // Keeps each pixel put below inside the screen: a frame 95 wide at left 10 would end at
        // 105 and is refused on a screen 100 wide.
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > screenW || d.Top + d.Height > screenH)
            return core::fail(core::sprintf("image decode failed: the GIF's first frame (%d×%d at %d,%d) lies outside its "
                                            "%d×%d screen",
                d.Width, d.Height, d.Left, d.Top, screenW, screenH));
        // The screen is measured, not the frame, because the picture handed out has the screen's
        // size. Both checks must precede HeldRows, which allocates for it.
        TRY(checkImageSize(screenW, screenH));
        TRY(held::refuseMostlyEmptyGif(screenW, screenH, d.Width, d.Height));
        std::vector<GifPixelType> line(std::size_t(d.Width));
        std::vector<std::uint8_t> rgba(std::size_t(std::min(d.Width, SlicePixels)) * 4);
        // TopDown drops rows that go back, which would lose most of an interlaced frame after its
        // first pass.
        HeldRows rows(screenW, screenH, bound, d.Interlace ? HeldRows::Order::AnyOrder : HeldRows::Order::TopDown);
        auto put = [&](int y) {
            for (int from = 0; from < d.Width; from += SlicePixels) {
                int n = std::min(SlicePixels, d.Width - from);
                for (int k = 0; k < n; ++k) {
                    std::uint8_t* o = &rgba[std::size_t(k) * 4];
                    int i = line[std::size_t(from + k)];
                    if (i == transparent) {
                        std::memset(o, 0, 4);
                        continue;
                    }
                    // An index past the colour table would read beyond its end; such a pixel
                    // becomes opaque black.
                    if (i < map->ColorCount) {
                        o[0] = map->Colors[i].Red;
                        o[1] = map->Colors[i].Green;
                        o[2] = map->Colors[i].Blue;
                    } else {
                        o[0] = o[1] = o[2] = 0;
                    }
                    o[3] = 255;
                }
                rows.put(d.Top + y, d.Left + from, n, rgba.data());
            }
        };
        auto readLine = [&](int y) -> core::Result<> {
            TRY(heedStop(stop));
            // giflib hands lines out in file order and does not undo interlacing, so the caller's
            // y must follow that same order.
            if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR)
                return failed(gif->Error);
            put(y);
            return {};
        };
        if (d.Interlace) {
            static constexpr int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            // For a height of 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9:
            // each row exactly once.
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    TRY(readLine(y));
        } else {
            for (int y = 0; y < d.Height; ++y)
                TRY(readLine(y));
        }
        return rows.finish();
    }
}

} // namespace toolkit
