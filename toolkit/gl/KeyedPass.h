#pragma once

#include <filesystem>
#include <optional>

#include "toolkit/Geometry.h"
#include "toolkit/gl/ProgramCache.h"

namespace toolkit {

// The last pass of a paint into a window with an alpha channel: the colour
// channels stay as painted and only alpha is written. With a key colour,
// pixels of exactly that colour get alpha 0 and all others 255, so a
// compositing manager shows what lies behind through exactly those pixels
// (anti-aliased edges keep their blend); without one every pixel gets 255.
// One per driver; the contexts share its program. UI thread, with the
// window's context current.
class KeyedPass {
public:
    KeyedPass() = default;
    ~KeyedPass();
    KeyedPass(const KeyedPass&) = delete;
    KeyedPass& operator=(const KeyedPass&) = delete;

    // Keys the pixels of `region` (framebuffer pixels, top-left origin);
    // the rest keep the alpha they have.
    void run(int fbWidth, int fbHeight, std::optional<Color> key, PixelRect region);
    void run(int fbWidth, int fbHeight, std::optional<Color> key) { run(fbWidth, fbHeight, key, { 0, 0, fbWidth, fbHeight }); }
    // Frees the program and the copy texture (a context of the group current).
    void release();
    // Links (or loads) the program now instead of at the first keyed run (a
    // context of the group current; the one call that may run off the UI
    // thread, before any window paints).
    void prepare() { ensureProgram(); }
    // Where the program is kept between runs (before prepare(); empty:
    // nowhere).
    void setProgramCache(std::filesystem::path file) { m_programCache = ProgramCache(std::move(file)); }
    ProgramCache& programCache() { return m_programCache; }

private:
    void ensureProgram();

    ProgramCache m_programCache;
    unsigned m_program = 0;
    unsigned m_texture = 0;
    int m_texW = 0, m_texH = 0;
    int m_uKey = -1, m_uTex = -1, m_uViewport = -1, m_uOrigin = -1, m_uTexSize = -1;
};

} // namespace toolkit
