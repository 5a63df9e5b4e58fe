#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"

namespace toolkit {

core::Result<RgbaImage> decodeSvg(std::string_view bytes, int width, int height)
{
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), gsize(bytes.size()), &err);
    if (!h) {
        std::string why = err ? err->message : "unreadable SVG";
        if (err)
            g_error_free(err);
        return core::fail("image decode failed: " + why);
    }
    double iw = 0, ih = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &iw, &ih) || iw <= 0 || ih <= 0) {
        iw = 64;
        ih = 64;
    }
    // The size stays a double until it is known to fit: a document may claim
    // any size at all.
    double fw = width > 0 ? width : std::ceil(iw);
    double fh = height > 0 ? height : std::ceil(ih);
    if (width > 0 && height <= 0)
        fh = std::max(1.0, std::round(ih * width / iw));
    if (height > 0 && width <= 0)
        fw = std::max(1.0, std::round(iw * height / ih));
    if (!(fw >= 1 && fh >= 1 && fw * fh <= double(MaxImagePixels))) {
        g_object_unref(h);
        if (fw >= 1 && fh >= 1)
            return core::fail(core::sprintf("image decode failed: image too large (%.0f×%.0f pixels, at most %d)", fw, fh,
                MaxImagePixels));
        return core::fail("image decode failed: bad SVG size");
    }
    int w = int(fw), hh = int(fh);
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hh);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        g_object_unref(h);
        return core::fail("image decode failed: bad SVG size");
    }
    cairo_t* cr = cairo_create(surf);
    RsvgRectangle viewport { 0, 0, double(w), double(hh) };
    bool ok = rsvg_handle_render_document(h, cr, &viewport, &err);
    cairo_destroy(cr);
    g_object_unref(h);
    if (!ok) {
        std::string why = err ? err->message : "render failed";
        if (err)
            g_error_free(err);
        cairo_surface_destroy(surf);
        return core::fail("image decode failed: " + why);
    }
    cairo_surface_flush(surf);
    // Cairo's ARGB32 is premultiplied, native-endian 0xAARRGGBB.
    RgbaImage img(w, hh, true);
    const unsigned char* data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + x * 4, 4);
            uint8_t* o = img.at(x, y);
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
            o[3] = uint8_t(p >> 24);
        }
    }
    cairo_surface_destroy(surf);
    return img;
}

} // namespace toolkit
