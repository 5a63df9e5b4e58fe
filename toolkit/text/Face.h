#pragma once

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

// One parsed font file (or one face of a collection), shared by every Face
// made from it. The HarfBuzz face is immutable and safe to share; the
// FreeType face used for rasterising is not, so it sits behind a mutex.
class ParsedFont {
public:
    ~ParsedFont();
    static core::Result<std::shared_ptr<ParsedFont>> parse(const ResourcePtr& res);

    const std::string& name() const { return m_res->name; }
    hb_face_t* hbFace() const { return m_hbFace; }
    // A font at the face's design size, for glyph look-ups (thread-safe).
    hb_font_t* lookupFont() const { return m_lookup; }
    // An immutable font at a size in 26.6 units, shared by every shaping of
    // that size (HarfBuzz fonts are safe to share once immutable).
    hb_font_t* sizedFont(int size26);
    unsigned upem() const { return m_upem; }
    bool hasGlyph(char32_t c) const;
    unsigned glyphFor(char32_t c) const;
    // Locks the FreeType face for rasterising.
    std::unique_lock<std::mutex> lockRaster() { return std::unique_lock(m_ftMu); }
    FT_FaceRec_* ftFace() const { return m_ft; }
    bool colorBitmaps() const { return m_color; }

private:
    ParsedFont() = default;
    ResourcePtr m_res;
    hb_blob_t* m_blob = nullptr;
    hb_face_t* m_hbFace = nullptr;
    hb_font_t* m_lookup = nullptr;
    unsigned m_upem = 1000;
    std::mutex m_ftMu;
    FT_FaceRec_* m_ft = nullptr;
    bool m_color = false;
    std::mutex m_sizedMu;
    std::vector<std::pair<int, hb_font_t*>> m_sized;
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

// Parses a font through the process-wide parsed-font cache (key: name, "|",
// byte length). Null resource: no face. A parse failure logs "font load
// error" and caches nothing, so the next use tries again.
FacePtr loadMeasureFont(const ResourcePtr& res);

// Line metrics of a face at a size given in 26.6 fixed point, in 26.6 units.
struct FaceMetrics {
    int ascent = 0;
    int descent = 0; // depth below the baseline, positive
    int lineGap = 0;
};
FaceMetrics faceMetrics(const Face& face, int size26);

} // namespace toolkit
