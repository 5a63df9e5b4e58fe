/*
 * Turns SVG documents into premultiplied pixels with librsvg and cairo, and counts beforehand what
 * a document would draw. The count streams the text through expat, whose callbacks record a flat
 * list of elements linked by index; once the text has ended, the totals are summed with each <use>
 * repeating its target. drawSvgHeld makes that count before librsvg loads the document, then
 * renders it scaled into the size its bound allows. decodeSvg starts at the loading and renders at
 * the size asked for, or at the document's own.
 */
#include <cairo.h>
#include <expat.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/core/Format.h"
#include "toolkit/image/Decode.h"
#include "toolkit/image/Held.h"
#include "toolkit/image/Source.h"
#include "toolkit/image/Svg.h"

namespace toolkit {

namespace {

// The handle is a GObject: it is released by dropping its reference, not by delete.
struct HandleUnref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleUnref>;

core::Result<Handle> loadSvg(std::string_view bytes)
{
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), gsize(bytes.size()), &err);
    if (!h) {
        // The message is copied out first, for g_error_free takes it away with the error.
        std::string why = err ? err->message : "unreadable SVG";
        if (err)
            g_error_free(err);
        return core::fail("image decode failed: " + why);
    }
    return Handle(h);
}

// The document's own size in pixels: its width and height, else its view
// box, else 64 × 64.
std::pair<double, double> ownSize(RsvgHandle* h)
{
    double iw = 0, ih = 0;
    // A width or height in percent has no pixel size of its own; the call then returns false and
    // the view box decides.
    if (rsvg_handle_get_intrinsic_size_in_pixels(h, &iw, &ih) && iw > 0 && ih > 0)
        return { iw, ih };
    gboolean hasW = FALSE, hasH = FALSE, hasBox = FALSE;
    RsvgLength lw {}, lh {};
    RsvgRectangle box {};
    rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    if (hasBox && box.width > 0 && box.height > 0)
        return { box.width, box.height };
    return { 64, 64 };
}

// Draws the document, its own size scaled by sx × sy, onto a w × h image
// (premultiplied): what lies past the image is cut.
core::Result<RgbaImage> render(RsvgHandle* h, double iw, double ih, int w, int hh, double sx, double sy)
{
    // Cairo reports a failed creation through the surface's status, not by a null pointer, and
    // even a failed surface may be destroyed.
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hh);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        return core::fail("image decode failed: bad SVG size");
    }
    cairo_t* cr = cairo_create(surf);
    cairo_scale(cr, sx, sy);
    // The viewport is in the units before scaling, so the document is laid out at iw × ih and only
    // the drawing is scaled.
    RsvgRectangle viewport { 0, 0, iw, ih };
    GError* err = nullptr;
    bool ok = rsvg_handle_render_document(h, cr, &viewport, &err);
    cairo_destroy(cr);
    if (!ok) {
        std::string why = err ? err->message : "render failed";
        if (err)
            g_error_free(err);
        cairo_surface_destroy(surf);
        return core::fail("image decode failed: " + why);
    }
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(surf);
    // Cairo's ARGB32 is premultiplied, native-endian 0xAARRGGBB.
    RgbaImage img(w, hh, true);
    const unsigned char* data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            // The pixel is read as one native word, so the shifts hold in either byte order:
            // 0x80402010 becomes red 64, green 32, blue 16, alpha 128.
            std::memcpy(&p, data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4, 4);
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

// ---- the count of what a document draws ----

std::string_view localName(const XML_Char* name)
{
    std::string_view n(name);
    // The parser is made without namespace handling, so prefixes arrive in the names: "xlink:href"
    // gives "href", and "svg:use" gives "use".
    auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The document as a flat list in reading order. Elements refer to each other by index, since the
// list may move as it grows; a parent of -1 marks the root.
struct Scan {
    struct Element {
        int parent = -1;
        bool primitive = false;
        std::string href; // a <use>'s target id
        std::vector<int> children;
    };
    std::vector<Element> elements;
    std::unordered_map<std::string, int> ids;
    // The indices of the elements not yet closed, innermost last.
    std::vector<int> open;
    bool tooMany = false;
};

void XMLCALL scanStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    auto& s = *static_cast<Scan*>(data);
    if (s.elements.size() >= std::size_t(MaxSvgElements)) {
        s.tooMany = true;
        // Expat may call on for the rest of the part it was given, so a placeholder keeps each end
        // tag matched with its own entry.
        s.open.push_back(-1);
        return;
    }
    int index = int(s.elements.size());
    Scan::Element e;
    e.parent = s.open.empty() ? -1 : s.open.back();
    std::string_view local = localName(name);
    // Counts the filter steps themselves, such as feFlood, and not the elements that only set up a
    // step, such as feMergeNode inside feMerge.
    e.primitive = local.size() > 2 && local.starts_with("fe") && local != "feFuncR" && local != "feFuncG"
        && local != "feFuncB" && local != "feFuncA" && local != "feMergeNode" && local != "feDistantLight"
        && local != "fePointLight" && local != "feSpotLight";
    bool use = local == "use";
    for (int i = 0; attrs[i]; i += 2) {
        std::string_view attr = localName(attrs[i]);
        // emplace keeps the first element when an id is repeated. Only references within the
        // document are followed, stored without their "#".
        if (attr == "id")
            s.ids.emplace(attrs[i + 1], index);
        else if (use && attr == "href" && attrs[i + 1][0] == '#')
            e.href = attrs[i + 1] + 1;
    }
    // The index was taken before the element is added, so it is the place push_back gives it
    // below.
    if (e.parent >= 0)
        s.elements[std::size_t(e.parent)].children.push_back(index);
    s.elements.push_back(std::move(e));
    s.open.push_back(index);
}

void XMLCALL scanEnd(void* data, const XML_Char*)
{
    auto& s = *static_cast<Scan*>(data);
    if (!s.open.empty())
        s.open.pop_back();
}

} // namespace

namespace {

// The document read a part at a time by expat, its elements scanned.
class SvgScan {
public:
    SvgScan()
        : m_parser(XML_ParserCreate(nullptr))
    {
        if (m_parser) {
            XML_SetUserData(m_parser, &m_scan);
            XML_SetElementHandler(m_parser, scanStart, scanEnd);
        }
    }
    ~SvgScan()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    // The parser holds a pointer to this object's m_scan, and the destructor frees the parser: a
    // copy would share both.
    SvgScan(const SvgScan&) = delete;
    SvgScan& operator=(const SvgScan&) = delete;

    // False once the document is refused (too many elements, or it does
    // not read): the rest need not be read.
    bool feed(std::string_view part, bool last)
    {
        if (!m_parser || !m_parsed || m_scan.tooMany)
            return false;
        // With `last` set, expat also fails a document that stops before its root element is
        // closed. The size must fit an int, which parts of CountChunk do.
        m_parsed = XML_Parse(m_parser, part.data(), int(part.size()), last ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR;
        return m_parsed && !m_scan.tooMany;
    }
    core::Result<> finish();

private:
    XML_Parser m_parser;
    Scan m_scan;
    bool m_parsed = true;
};

core::Result<> SvgScan::finish()
{
    if (!m_parser)
        return core::fail("image decode failed: out of memory");
    // Asked before the parse result, so a document over the limit is refused for its count even if
    // it also failed to read.
    if (m_scan.tooMany)
        return core::fail(core::sprintf("image decode failed: the SVG has more than %d elements", MaxSvgElements));
    if (!m_parsed)
        return core::fail(core::sprintf("image decode failed: the SVG does not read (line %d: %s)",
            XML_GetCurrentLineNumber(m_parser), XML_ErrorString(XML_GetErrorCode(m_parser))));
    Scan& scan = m_scan;
    // What the document draws: every element once, and each <use> again
    // the element it names with everything inside it. Counted from the
    // leaves up, so a fan-out of uses is counted without being walked.
    const auto n = scan.elements.size();
    // Both marks are negative, so one test below zero tells an unfinished element from a counted
    // one.
    constexpr std::int64_t unknown = -1, counting = -2;
    std::vector<std::int64_t> drawn(n, unknown), primitives(n, 0);
    // An explicit stack, so that deep nesting or long chains of uses cannot exhaust the call
    // stack. Each element is met twice: first to queue what it depends on, then, with the flag
    // set, to add up their finished counts.
    std::vector<std::pair<int, bool>> stack;
    for (std::size_t root = 0; root < n; ++root) {
        if (drawn[root] != unknown)
            continue;
        stack.push_back({ int(root), false });
        while (!stack.empty()) {
            auto [i, expanded] = stack.back();
            auto& e = scan.elements[std::size_t(i)];
            int target = -1;
            if (!e.href.empty())
                if (auto it = scan.ids.find(e.href); it != scan.ids.end())
                    target = it->second;
            if (!expanded) {
                // An element can be queued twice while unknown, as a child and as a <use> target;
                // the later meeting finds it counted and drops it.
                if (drawn[std::size_t(i)] != unknown) {
                    stack.pop_back();
                    continue;
                }
                drawn[std::size_t(i)] = counting;
                stack.back().second = true;
                for (int c : e.children)
                    if (drawn[std::size_t(c)] == unknown)
                        stack.push_back({ c, false });
                if (target >= 0) {
                    // A target still being counted lies on the path that led here, as when a <use>
                    // names a group around itself.
                    if (drawn[std::size_t(target)] == counting)
                        return core::fail("image decode failed: the SVG's <use> elements refer to themselves");
                    if (drawn[std::size_t(target)] == unknown)
                        stack.push_back({ target, false });
                }
                continue;
            }
            stack.pop_back();
            // An element counts itself plus all below it: a group of nine shapes is 10, a <use> of
            // it 11, and a group of ten such uses 111.
            std::int64_t total = 1, filters = e.primitive ? 1 : 0;
            bool loop = false;
            auto add = [&](int j) {
                // Catches a loop closed through a child: a <use> reaches an element before its
                // parent, something inside that element uses the parent, and the parent then finds
                // its child unfinished.
                loop = loop || drawn[std::size_t(j)] < 0;
                // Stopping one past the limit still shows the excess, while uses nested in uses,
                // which multiply the count, cannot overflow it.
                total = std::min<std::int64_t>(total + drawn[std::size_t(j)], std::int64_t(MaxSvgElements) + 1);
                filters = std::min<std::int64_t>(filters + primitives[std::size_t(j)], std::int64_t(MaxSvgFilterPrimitives) + 1);
            };
            for (int c : e.children)
                add(c);
            if (target >= 0)
                add(target);
            if (loop)
                return core::fail("image decode failed: the SVG's <use> elements refer to themselves");
            drawn[std::size_t(i)] = total;
            primitives[std::size_t(i)] = filters;
        }
    }
    std::int64_t total = 0, filters = 0;
    // Only elements without a parent are summed, since the others are already in their parents'
    // totals.
    for (std::size_t i = 0; i < n; ++i)
        if (scan.elements[i].parent < 0) {
            total += drawn[i];
            filters += primitives[i];
        }
    if (total > MaxSvgElements)
        return core::fail(core::sprintf("image decode failed: the SVG draws more than %d elements (its <use> elements "
                                        "counted with what they repeat)",
            MaxSvgElements));
    if (filters > MaxSvgFilterPrimitives)
        return core::fail(core::sprintf("image decode failed: the SVG has more than %d filter steps", MaxSvgFilterPrimitives));
    return {};
}


// How much is parsed between two calls of goOn.
constexpr std::size_t CountChunk = std::size_t(1) << 20;

} // namespace

core::Result<> checkSvgCost(std::string_view bytes, const std::function<bool()>& goOn)
{
    SvgScan scan;
    // A document past the element count is refused by the rest unread.
    for (std::size_t at = 0;;) {
        if (goOn && !goOn())
            return core::fail("image decode failed: stopped");
        const std::size_t n = std::min(CountChunk, bytes.size() - at);
        // An empty document still makes one pass, with n = 0 and `last` set, so that expat refuses
        // it for having no element.
        const bool last = at + n == bytes.size();
        bool more = scan.feed(bytes.substr(at, n), last);
        at += n;
        if (last || !more)
            break;
    }
    return scan.finish();
}

core::Result<> checkSvgCost(PictureSource& source, const std::function<bool()>& goOn)
{
    SvgScan scan;
    std::string chunk(std::min<std::uint64_t>(CountChunk, source.size()), '\0');
    for (std::uint64_t at = 0;;) {
        if (goOn && !goOn())
            return core::fail("image decode failed: stopped");
        std::size_t n = TRY(source.readAt(at, chunk.data(), chunk.size()));
        // A read of nothing also ends the document, so a source that turns out shorter than its
        // size cannot loop forever.
        const bool last = n == 0 || at + n >= source.size();
        bool more = scan.feed(std::string_view(chunk.data(), n), last);
        at += n;
        if (last || !more)
            break;
    }
    return scan.finish();
}

core::Result<HeldPicture> drawSvgHeld(std::string_view bytes, PixelBound bound)
{
    // The count must come first: it refuses a costly document before librsvg loads or draws it.
    TRY(checkSvgCost(bytes));
    auto h = loadSvg(bytes);
    if (!h)
        return std::unexpected(h.error());
    auto [iw, ih] = ownSize(h->get());
    // The size stays a double until it is known to fit: a document may claim
    // any size at all.
    double fw = std::ceil(iw), fh = std::ceil(ih);
    // Written as a negated conjunction so that NaN is refused too; below 1e9 the conversions to
    // int are defined.
    if (!(fw >= 1 && fh >= 1 && fw < 1e9 && fh < 1e9))
        return core::fail("image decode failed: bad SVG size");
    PixelBound held = heldSize(int(fw), int(fh), bound);
    TRY(checkImageSize(held.width, held.height));
    HeldPicture out;
    // The document's full size is reported even when the pixels held are fewer.
    out.width = int(fw);
    out.height = int(fh);
    // Dividing by the unrounded size makes the document fill the held image: 99.5 wide, held at
    // 100, is scaled by 100 / 99.5.
    auto whole = render(h->get(), iw, ih, held.width, held.height, held.width / iw, held.height / ih);
    if (!whole)
        return std::unexpected(whole.error());
    out.whole = std::move(*whole);
    // No corner at the document's own size: the renderer works out filters
    // over their whole region at that size, however little of it is kept,
    // which is what this bound is for. A document larger than the bound is
    // tiled as it is held.
    return out;
}

core::Result<RgbaImage> decodeSvg(std::string_view bytes, int width, int height)
{
    auto h = loadSvg(bytes);
    if (!h)
        return std::unexpected(h.error());
    double iw = 0, ih = 0;
    // Without a pixel size the document counts as 64 × 64 here; its view box is not asked.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h->get(), &iw, &ih) || iw <= 0 || ih <= 0) {
        iw = 64;
        ih = 64;
    }
    // The size stays a double until it is known to fit: a document may claim
    // any size at all.
    double fw = width > 0 ? width : std::ceil(iw);
    double fh = height > 0 ? height : std::ceil(ih);
    // A side left at zero or less follows the document's aspect: 200 × 100 asked for at width 50
    // gives height 25. At least 1 is kept, so a very flat document does not round away to nothing.
    if (width > 0 && height <= 0)
        fh = std::max(1.0, std::round(ih * width / iw));
    if (height > 0 && width <= 0)
        fw = std::max(1.0, std::round(iw * height / ih));
    // The product is taken in doubles, where huge sides cannot wrap round to a small number. NaN
    // fails the comparisons and ends as a bad size, not as too large.
    if (!(fw >= 1 && fh >= 1 && fw * fh <= double(MaxImagePixels))) {
        if (fw >= 1 && fh >= 1)
            return core::fail(core::Error(
                core::sprintf("image decode failed: image too large (%.0f×%.0f pixels, at most %d)", fw, fh, MaxImagePixels),
                ErrImageTooLarge));
        return core::fail("image decode failed: bad SVG size");
    }
    int w = int(fw), hh = int(fh);
    // The document fills the image, its aspect kept as the document says.
    return render(h->get(), double(w), double(hh), w, hh, 1, 1);
}

} // namespace toolkit
