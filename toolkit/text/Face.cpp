/*
 * Turns a font file's bytes into a FreeType face for rasterising and a HarfBuzz face for look-ups
 * and shaping, both reading the same shared bytes. ParsedFont::parse() builds the pair and applies
 * the weight to both; afterwards sizedFont() hands out cached HarfBuzz fonts by size, and
 * leaseRaster() hands out FreeType faces, adding more when threads collide. Separate locks guard
 * the FreeType library, each raster face, the making of further faces and the list of sized fonts.
 */
#include "toolkit/text/Face.h"

#include <thread>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>

#include "toolkit/text/FontSystem.h"

namespace toolkit {

struct FtLibrary {
    std::mutex mu;
    FT_Library lib = nullptr;
    ~FtLibrary()
    {
        if (lib)
            FT_Done_FreeType(lib);
    }
};

FtLibraryPtr makeFtLibrary()
{
    auto l = std::make_shared<FtLibrary>();
    // A failed start leaves lib null, which parse() checks before it uses the library.
    FT_Init_FreeType(&l->lib);
    return l;
}

namespace {

std::string ftErrorText(FT_Error e)
{
    // FreeType returns text only when it was built with its error strings; otherwise the number is
    // reported.
    if (const char* s = FT_Error_String(e))
        return s;
    return "FreeType error " + std::to_string(e);
}

// The interface is in Simplified Chinese, so from a CJK collection we take
// the face named "... SC" rather than the collection's first (Japanese) one.
unsigned pickCollectionFace(hb_blob_t* blob)
{
    unsigned count = hb_face_count(blob);
    // A file with a single face skips the loop and gets 0, as does a collection in which no name
    // matches.
    for (unsigned i = 0; count > 1 && i < count; ++i) {
        hb_face_t* f = hb_face_create(blob, i);
        char buf[128];
        unsigned len = sizeof buf;
        unsigned n = hb_ot_name_get_utf8(f, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &len, buf);
        hb_face_destroy(f);
        // HarfBuzz returns the name's full length even when it was cut to fit, so the view is
        // capped at the 127 bytes that buf holds before its terminator.
        std::string_view fam(buf, std::min(n, unsigned(sizeof buf - 1)));
        if (fam.ends_with(" SC"))
            return i;
    }
    return 0;
}

constexpr hb_tag_t wghtTag = HB_TAG('w', 'g', 'h', 't');

// Sets the wght axis of a FreeType face; false when it has none.
bool setFtWeight(FT_Library lib, FT_Face face, float weight)
{
    if (!FT_HAS_MULTIPLE_MASTERS(face))
        return false;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0 || !mm)
        return false;
    bool found = false;
    std::vector<FT_Fixed> coords(mm->num_axis);
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        // FreeType takes the coordinates of the axes together, so those other than wght are filled
        // with their defaults.
        coords[i] = mm->axis[i].def;
        if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
            // Coordinates are 16.16 fixed point: 700 becomes 45875200, and on an axis that ends at
            // 600 it is held to 39321600.
            coords[i] = std::clamp(FT_Fixed(weight * 65536), mm->axis[i].minimum, mm->axis[i].maximum);
            found = true;
        }
    }
    if (found)
        FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    FT_Done_MM_Var(lib, mm);
    return found;
}

} // namespace

struct ParsedFont::RasterFace {
    std::mutex mu;
    FT_Face ft = nullptr;
    int size26 = 0; // the size last set; 0: a strike or none
    FT_Face at(int s26)
    {
        if (size26 != s26) {
            // At 72 dpi a point is one pixel, so 1024 asks for 16 pixels; the width of 0 means the
            // same as the height.
            FT_Set_Char_Size(ft, 0, FT_F26Dot6(s26), 72, 72);
            size26 = s26;
        }
        return ft;
    }
};

FT_FaceRec_* ParsedFont::RasterLease::at(int size26) { return m_face->at(size26); }
// This is the same mutex leaseRaster() tries first, so a lease and this lock cannot hold the first
// face together.
std::unique_lock<std::mutex> ParsedFont::lockRaster() { return std::unique_lock(m_faces[0]->mu); }
FT_FaceRec_* ParsedFont::ftFace() const { return m_faces[0]->ft; }
FT_FaceRec_* ParsedFont::ftFaceAt(int size26) { return m_faces[0]->at(size26); }
FT_FaceRec_* ParsedFont::RasterLease::face() const { return m_face->ft; }

ParsedFont::~ParsedFont()
{
    {
        // Closing a face changes the library's own list of faces, hence its lock. The members
        // m_res and m_lib are released after this body, so the bytes and the library outlast the
        // faces.
        std::lock_guard lk(m_lib->mu);
        for (auto& f : m_faces)
            if (f && f->ft)
                FT_Done_Face(f->ft);
    }
    for (auto& s : m_sized)
        hb_font_destroy(s.font);
    hb_font_destroy(m_lookup);
    hb_face_destroy(m_hbFace);
    hb_blob_destroy(m_blob);
}

core::Result<std::shared_ptr<ParsedFont>> ParsedFont::parse(
    const ResourcePtr& res, const FtLibraryPtr& lib, const FaceOptions& options)
{
    if (!res || res->size() == 0)
        return core::fail("empty font data");
    if (!lib || !lib->lib)
        return core::fail("FreeType is not available");
    std::shared_ptr<ParsedFont> f(new ParsedFont());
    f->m_res = res;
    f->m_lib = lib;
    auto data = res->data();
    // HarfBuzz borrows the bytes without a copy or a destroy callback, so m_res must outlive the
    // blob.
    f->m_blob = hb_blob_create(data.data(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    long index = options.faceIndex >= 0 ? options.faceIndex : long(pickCollectionFace(f->m_blob));
    {
        int e = 0;
        FT_Face ft = f->newFtFace(index, &e);
        // A named face the file does not have: the bytes as a single font;
        // the named face's error is the one reported.
        if (!ft && index != 0) {
            int ignored = 0;
            if ((ft = f->newFtFace(0, &ignored)))
                index = 0;
        }
        if (!ft)
            return core::fail(ftErrorText(FT_Error(e)));
        f->m_faces[0] = std::make_unique<RasterFace>();
        f->m_faces[0]->ft = ft;
        f->m_faceCount.store(1, std::memory_order_release);
        f->m_faceIndex = index;
        f->m_color = FT_HAS_COLOR(ft);
        if (options.outlinesOnly && !FT_IS_SCALABLE(ft))
            return core::fail("no outlines");
        f->m_outlinesOnly = options.outlinesOnly;
        // Taken only now because newFtFace() above locks the same mutex, which is not recursive.
        std::lock_guard lk(lib->mu);
        // m_weight is recorded only when the font has a wght axis, so applyWeight() leaves other
        // fonts alone. The first face was opened while m_weight was still 0 and is weighted here;
        // later ones are weighted in newFtFace().
        if (options.weight > 0 && setFtWeight(lib->lib, ft, options.weight))
            f->m_weight = options.weight;
    }
    f->m_hbFace = hb_face_create(f->m_blob, unsigned(index));
    // FreeType also opens formats HarfBuzz cannot read, such as Type 1, and those show up here as
    // having no glyphs.
    if (hb_face_get_glyph_count(f->m_hbFace) == 0)
        return core::fail("not a TrueType or OpenType font");
    f->m_upem = hb_face_get_upem(f->m_hbFace);
    f->m_lookup = hb_font_create(f->m_hbFace);
    f->applyWeight(f->m_lookup);
    hb_font_make_immutable(f->m_lookup);
    return f;
}

FT_FaceRec_* ParsedFont::newFtFace(long index, int* error) const
{
    auto data = m_res->data();
    std::lock_guard lk(m_lib->mu);
    FT_Face ft = nullptr;
    FT_Error e = FT_New_Memory_Face(
        m_lib->lib, reinterpret_cast<const FT_Byte*>(data.data()), FT_Long(data.size()), FT_Long(index), &ft);
    *error = int(e);
    if (e) {
        if (ft)
            FT_Done_Face(ft);
        return nullptr;
    }
    if (m_weight > 0)
        setFtWeight(m_lib->lib, ft, m_weight);
    return ft;
}

ParsedFont::RasterLease ParsedFont::leaseRaster()
{
    // The acquire pairs with the release store below: a slot under the count is seen with its face
    // filled in.
    size_t n = m_faceCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
        if (std::unique_lock lk(m_faces[i]->mu, std::try_to_lock); lk.owns_lock())
            return RasterLease(*m_faces[i], std::move(lk));
    {
        std::lock_guard made(m_facesMu);
        // Another thread may have added a face since the first count, so the free slot is worked
        // out again under the lock.
        n = m_faceCount.load(std::memory_order_acquire);
        if (n < kRasterFaces) {
            int e = 0;
            if (FT_Face ft = newFtFace(m_faceIndex, &e)) {
                m_faces[n] = std::make_unique<RasterFace>();
                m_faces[n]->ft = ft;
                // Locked before the count goes up, since other threads may try the slot as soon as
                // it is published.
                std::unique_lock lk(m_faces[n]->mu);
                m_faceCount.store(n + 1, std::memory_order_release);
                return RasterLease(*m_faces[n], std::move(lk));
            }
        }
    }
    // Every face is busy and no more can be made: wait for one.
    size_t pick = std::hash<std::thread::id> {}(std::this_thread::get_id()) % n;
    // The thread's hash spreads the waiters: with 4 faces, a hash of 10 waits for face 2 even if
    // another is freed sooner.
    return RasterLease(*m_faces[pick], std::unique_lock(m_faces[pick]->mu));
}

void ParsedFont::applyWeight(hb_font_t* font) const
{
    if (m_weight == 0)
        return;
    hb_variation_t v { wghtTag, m_weight };
    hb_font_set_variations(font, &v, 1);
}

// The font stays owned by m_sized until this ParsedFont dies, so callers must not destroy it. One
// lock covers search and insert, so threads asking for the same size share one font.
hb_font_t* ParsedFont::sizedFont(int size26, int ppem)
{
    std::lock_guard lk(m_sizedMu);
    for (auto& s : m_sized)
        if (s.size26 == size26 && s.ppem == ppem)
            return s.font;
    hb_font_t* font = hb_font_create(m_hbFace);
    // A scale in 26.6 units gives results in 26.6 units: at 1024 (16 px), an advance of 500 in a
    // 1000-unit em becomes 512.
    hb_font_set_scale(font, size26, size26);
    if (ppem)
        hb_font_set_ppem(font, unsigned(ppem), unsigned(ppem));
    applyWeight(font);
    hb_font_make_immutable(font);
    m_sized.push_back({ size26, ppem, font });
    return font;
}

bool ParsedFont::hasGlyph(char32_t c) const { return glyphFor(c) != 0; }

unsigned ParsedFont::glyphFor(char32_t c) const
{
    hb_codepoint_t g = 0;
    // Glyph 0 is the font's missing-glyph shape, so 0 can stand for not found, as hasGlyph()
    // expects.
    if (!hb_font_get_nominal_glyph(m_lookup, c, &g))
        return 0;
    return g;
}

FacePtr loadMeasureFont(const ResourcePtr& res) { return activeFonts().loadMeasureFont(res); }

FaceMetrics faceMetrics(const Face& face, int size26)
{
    hb_font_extents_t ext {};
    hb_font_get_h_extents(face.font().sizedFont(size26), &ext);
    // HarfBuzz reports a descender below the baseline as negative; -300 becomes a depth of 300.
    return { int(ext.ascender), int(-ext.descender), int(ext.line_gap) };
}

} // namespace toolkit
