#pragma once

#include <functional>
#include <memory>

#include "toolkit/CanvasObject.h"
#include "toolkit/Resource.h"
#include "toolkit/image/RgbaImage.h"

namespace toolkit {

enum class ImageFill {
    Stretch, // fill the box, ignoring the aspect ratio
    Contain, // as large as fits, aspect kept, centred
    Original, // pixel size at the canvas scale, centred; sets the min size
    Tile, // repeat from the top-left corner at its own size
};

// Decoded pixels drawn in a box. Changing the pixels (setImage) re-uploads
// the texture at the next frame; moving or resizing does not. New pixels
// whose left columns equal the ones they replace (a typed line) say how many:
// only the rest goes up, and only the part of the window they cover is drawn
// again.
class Image : public CanvasObject {
public:
    Image() = default;
    explicit Image(std::shared_ptr<const RgbaImage> img) { setImage(std::move(img)); }

    // `keptColumns`: the columns from the left in which `img` equals the
    // pixels it replaces (same height); 0 when nothing is known.
    void setImage(std::shared_ptr<const RgbaImage> img, int keptColumns = 0);
    // The same for an image its owner moves and sizes itself, from its own
    // layout: new pixels then need painting only, not another layout of the
    // window (which would lay the owner out again in the same frame).
    void setPlacedImage(std::shared_ptr<const RgbaImage> img, int keptColumns = 0);
    // Decodes a resource (PNG, JPEG, GIF, BMP, TIFF, ICO, SVG); a resource that
    // does not decode logs the error and shows nothing.
    void setResource(const ResourcePtr& res);
    const std::shared_ptr<const RgbaImage>& image() const { return m_image; }
    uint64_t generation() const { return m_generation; }
    // The columns this generation's pixels share with the previous one's.
    int keptColumns() const { return m_keptColumns; }

    ImageFill fillMode = ImageFill::Stretch;
    float translucency = 0; // 0 opaque .. 1 invisible

    Size minSize() const override;
    void draw(Painter&, Position origin) override;

private:
    std::shared_ptr<const RgbaImage> m_image;
    uint64_t m_generation = 0;
    int m_keptColumns = 0;
};

// Pixels made on demand for the pixel size the object is drawn at. The
// generator runs again when that size changes or after refresh().
class Raster : public CanvasObject {
public:
    using Generator = std::function<RgbaImage(int widthPx, int heightPx)>;
    explicit Raster(Generator g)
        : m_generator(std::move(g))
    {
    }
    float translucency = 0;

    void refresh() override;
    void draw(Painter&, Position origin) override;

    // Used by the painter: regenerates when needed and tells whether it did.
    const std::shared_ptr<const RgbaImage>& pixelsFor(int w, int h, bool& regenerated);
    uint64_t generation() const { return m_generation; }

private:
    Generator m_generator;
    std::shared_ptr<const RgbaImage> m_pixels;
    int m_w = -1, m_h = -1;
    bool m_stale = true;
    uint64_t m_generation = 0;
};

} // namespace toolkit
