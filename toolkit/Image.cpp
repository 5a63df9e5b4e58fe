/*
 * Keeps the pixels behind two canvas objects and raises a generation number whenever they are
 * replaced, so that a reader can tell new pixels from old. An Image is handed its pixels or
 * decodes them from a resource, while a Raster makes them when pixelsFor is called. Drawing is
 * passed on to the painter for both.
 */
#include "toolkit/Image.h"

#include <algorithm>

#include "toolkit/Canvas.h"
#include "toolkit/Log.h"
#include "toolkit/gl/Painter.h"
#include "toolkit/image/Decode.h"

namespace toolkit {

void Image::setImage(std::shared_ptr<const RgbaImage> img, int keptColumns)
{
    setPlacedImage(std::move(img), keptColumns);
    refresh();
}

void Image::setPlacedImage(std::shared_ptr<const RgbaImage> img, int keptColumns)
{
    // Has to run before m_image is replaced, since it compares the old image with the new. The
    // clamp keeps the count within both widths: 50 columns between images 40 and 60 wide become
    // 40.
    m_keptColumns = img && m_image && img->height == m_image->height
        ? std::clamp(keptColumns, 0, std::min(img->width, m_image->width))
        : 0;
    m_image = std::move(img);
    ++m_generation;
    if (auto c = canvas())
        c->setDirty();
}

void Image::setResource(const ResourcePtr& res)
{
    if (!res) {
        setImage(nullptr);
        return;
    }
    auto img = decodeImage(res->data());
    if (!img) {
        logError("image load error " + res->name, img.error());
        setImage(nullptr);
        return;
    }
    setImage(std::make_shared<const RgbaImage>(std::move(*img)));
}

Size Image::minSize() const
{
    if (fillMode == ImageFill::Original && m_image)
        return CanvasObject::minSize().max({ float(m_image->width), float(m_image->height) });
    return CanvasObject::minSize();
}

void Image::draw(Painter& p, Position origin) { p.drawImage(*this, origin); }

void Raster::refresh()
{
    m_stale = true;
    CanvasObject::refresh();
}

void Raster::draw(Painter& p, Position origin) { p.drawRaster(*this, origin); }

const std::shared_ptr<const RgbaImage>& Raster::pixelsFor(int w, int h, bool& regenerated)
{
    regenerated = false;
    if (m_stale || w != m_w || h != m_h || !m_pixels) {
        m_w = w;
        m_h = h;
        // Cleared before the generator runs, so a refresh() made from inside it still marks the
        // raster stale for the next call.
        m_stale = false;
        m_pixels = m_generator ? std::make_shared<const RgbaImage>(m_generator(w, h)) : nullptr;
        ++m_generation;
        regenerated = true;
    }
    return m_pixels;
}

} // namespace toolkit
