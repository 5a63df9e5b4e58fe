#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/Resource.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct FT_FaceRec_;

namespace toolkit {

// A FreeType library with the lock its face creation and destruction need.
// Every face made from it keeps it alive.
struct FtLibrary;
using FtLibraryPtr = std::shared_ptr<FtLibrary>;
FtLibraryPtr makeFtLibrary();

// How a font file becomes a face: which face of a collection, and the
// weight of a variable font.
struct FaceOptions {
    // Face of a collection; -1 picks the Simplified Chinese ("... SC") face of
    // a CJK collection, else the first. A named face that fails to open
    // falls back to the file's first face.
    int faceIndex = -1;
    // Set on the wght axis (FreeType and HarfBuzz) when the font has one; 0
    // keeps the font's default.
    float weight = 0;
    // Refuse bitmap-only fonts.
    bool outlinesOnly = false;
    bool operator==(const FaceOptions&) const = default;
};

// One parsed font file (or one face of a collection), shared by every Face
// made from it. The HarfBuzz face is immutable and safe to share; the
// FreeType face used for rasterising is not, so it sits behind a mutex.
class ParsedFont : public std::enable_shared_from_this<ParsedFont> {
public:
    ~ParsedFont();
    static core::Result<std::shared_ptr<ParsedFont>> parse(
        const ResourcePtr& res, const FtLibraryPtr& lib, const FaceOptions& options = {});

    const std::string& name() const { return m_res->name; }
    hb_face_t* hbFace() const { return m_hbFace; }
    // A font at the face's design size, for glyph look-ups (thread-safe).
    hb_font_t* lookupFont() const { return m_lookup; }
    // An immutable font at a size in 26.6 units (and, when `ppem` is not 0,
    // that pixels-per-em for hinting-aware tables), shared by every shaping
    // of that size (HarfBuzz fonts are safe to share once immutable).
    hb_font_t* sizedFont(int size26, int ppem = 0);
    unsigned upem() const { return m_upem; }
    bool hasGlyph(char32_t c) const;
    unsigned glyphFor(char32_t c) const;
    // Locks the FreeType face for rasterising.
    std::unique_lock<std::mutex> lockRaster();
    FT_FaceRec_* ftFace() const;
    // The FreeType face at a nominal size in 26.6 pixels (72 dpi); setting a
    // size costs as much as rasterising a small glyph, so it is set only when
    // it changes. Call with the raster lock held.
    FT_FaceRec_* ftFaceAt(int size26);

    // A FreeType face of this font held for the caller alone. When the font's
    // own face is busy on another thread, another face on the same bytes
    // serves (made on first need, at most kRasterFaces in all), so several
    // threads can rasterise one font at once.
    static constexpr size_t kRasterFaces = 4;
    struct RasterFace;
    class RasterLease {
    public:
        // The face at a nominal size in 26.6 pixels (72 dpi).
        FT_FaceRec_* at(int size26);
        FT_FaceRec_* face() const;

    private:
        friend class ParsedFont;
        RasterLease(RasterFace& f, std::unique_lock<std::mutex> lock)
            : m_face(&f)
            , m_lock(std::move(lock))
        {
        }
        RasterFace* m_face;
        std::unique_lock<std::mutex> m_lock;
    };
    RasterLease leaseRaster();
    // FreeType faces made so far (1 until threads rasterise at once).
    size_t rasterFaceCount() const { return m_faceCount.load(std::memory_order_acquire); }
    bool colorBitmaps() const { return m_color; }
    // Whether the font has a wght axis that the options' weight was set on.
    bool weighted() const { return m_weight != 0; }
    // Parsed for outlines only: embedded bitmaps are never used either.
    bool outlinesOnly() const { return m_outlinesOnly; }

private:
    ParsedFont() = default;
    void applyWeight(hb_font_t* font) const;
    FT_FaceRec_* newFtFace(long index, int* error) const;
    ResourcePtr m_res;
    FtLibraryPtr m_lib;
    float m_weight = 0;
    bool m_outlinesOnly = false;
    hb_blob_t* m_blob = nullptr;
    hb_face_t* m_hbFace = nullptr;
    hb_font_t* m_lookup = nullptr;
    unsigned m_upem = 1000;
    long m_faceIndex = 0;
    std::array<std::unique_ptr<RasterFace>, kRasterFaces> m_faces;
    std::atomic<size_t> m_faceCount { 0 };
    std::mutex m_facesMu; // making a face
    bool m_color = false;
    std::mutex m_sizedMu;
    struct Sized {
        int size26, ppem;
        hb_font_t* font;
    };
    std::vector<Sized> m_sized;
};

// A caller's own face object on shared parsed data. Face lists compare faces
// by identity (the primary face is the list's first object).
class Face {
public:
    explicit Face(std::shared_ptr<ParsedFont> f)
        : m_font(std::move(f))
    {
    }
    ParsedFont& font() const { return *m_font; }
    const std::string& name() const { return m_font->name(); }
    bool hasGlyph(char32_t c) const { return m_font->hasGlyph(c); }

private:
    std::shared_ptr<ParsedFont> m_font;
};

using FacePtr = std::shared_ptr<Face>;
using FaceList = std::vector<FacePtr>;

// Parses a font through the active font system's parsed-font cache (key:
// name, "|", byte length). Null resource: no face. A parse failure logs
// "font load error" and caches nothing, so the next use tries again.
FacePtr loadMeasureFont(const ResourcePtr& res);

// Line metrics of a face at a size given in 26.6 fixed point, in 26.6 units.
struct FaceMetrics {
    int ascent = 0;
    int descent = 0; // depth below the baseline, positive
    int lineGap = 0;
};
FaceMetrics faceMetrics(const Face& face, int size26);

} // namespace toolkit
