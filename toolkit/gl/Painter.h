#pragma once

#include <optional>
#include <vector>

#include "toolkit/CanvasObject.h"
#include "toolkit/gl/DisplayList.h"
#include "toolkit/gl/GlyphAtlas.h"
#include "toolkit/gl/ProgramCache.h"
#include "toolkit/gl/TextureCache.h"
#include "toolkit/text/TextPainter.h"

namespace toolkit {

class Rectangle;
class Line;
class Text;
class Icon;
class Image;
class Raster;

// Paints canvas objects with OpenGL 2.1 in two steps. Recording walks the
// objects and notes what each draws (a DisplayList; glyphs and textures are
// made ready on the GPU then); replaying draws a list, or only the part of it
// inside a region, into the current context's back buffer. A window compares
// its last list with the new one and replays only where they differ. One
// painter serves every window (the contexts share textures and programs);
// everything runs on the UI thread.
class Painter {
public:
    Painter();
    ~Painter();

    // Starts recording into `list`, which is emptied first.
    void begin(DisplayList& list, int fbWidth, int fbHeight, float scale, Color clear, std::optional<Color> key = {});
    // Records `root` and everything below it; `origin` is the position of
    // root's parent in canvas units.
    void draw(CanvasObject& root, Position origin = {});
    // Rasterises, without GL and on several threads, the glyphs the texts
    // under `root` will draw at `scale`, so that a paint recorded after it
    // only places them: what a thread waiting for the GL warm-up can do.
    void prefetchGlyphs(CanvasObject& root, float scale);
    // Ends the recording. False when the glyph atlas started over meanwhile:
    // glyph steps recorded before then point at void slots, and the paint
    // must be recorded again.
    bool end();

    // Draws the part of `list` inside `region` (framebuffer pixels, top-left
    // origin): the background there first, then every step that reaches it.
    void replay(const DisplayList& list, PixelRect region);

    float scale() const { return m_scale; }
    TextureCache& textures() { return m_textures; }
    GlyphAtlas& atlas() { return m_atlas; }

    // Primitives the canvas objects draw with (canvas units).
    void drawRectangle(const Rectangle& r, Position origin);
    void drawLine(const Line& l, Position origin);
    void drawText(const Text& t, Position origin);
    void drawIcon(const Icon& i, Position origin);
    void drawImage(const Image& img, Position origin);
    void drawRaster(Raster& r, Position origin);
    void fillRect(Rect r, Color fill, Color stroke = {}, float strokeWidth = 0, float radius = 0);
    // Draws placed glyphs from the glyph atlas with the line's top-left
    // corner at (px, py) in framebuffer pixels; glyphs the atlas has not seen
    // are uploaded first. Any canvas object may draw text this way.
    void drawGlyphs(const std::vector<PlacedGlyph>& glyphs, float px, float py, Color color);

    // Number of draw calls (clears included) in the last replay (benchmarks
    // read it).
    int drawCalls() const { return m_drawCalls; }
    // Textures held (objects', icons' and the atlas pages) and their bytes;
    // bytes uploaded since start.
    size_t textureCount() const { return m_textures.size() + m_atlas.pageCount(); }
    size_t textureBytes() const { return m_textures.bytes() + m_atlas.bytes(); }
    uint64_t uploadedBytes() const { return m_textures.uploadedBytes() + m_atlas.uploadedBytes(); }
    // Frees everything on the GPU (a context of the group must be current).
    void releaseTextures();
    // Compiles the shader programs now instead of at the first replay, draws
    // one step of each kind on the current drawable and makes the glyph
    // atlas's first page (a context of the group must be current; the
    // drawable at least 2×2 pixels). The one call
    // that may run off the UI thread: once, before any window paints, with
    // the UI thread waiting for it before its first paint.
    void prepare();
    // Where the linked programs are kept between runs (before prepare();
    // empty: nowhere). After prepare(), the cache holds what a start that
    // compiled has to write.
    void setProgramCache(std::filesystem::path file) { m_programCache = ProgramCache(std::move(file)); }
    ProgramCache& programCache() { return m_programCache; }

private:
    // One small program per kind of step: a software renderer runs each
    // fragment's whole shader, so no step pays for another kind's branches.
    struct Program {
        unsigned id = 0;
        int uViewport = -1, uRect = -1, uRadius = -1, uStroke = -1, uFill = -1, uStrokeColor = -1, uTex = -1,
            uAlpha = -1;
        int viewportW = 0, viewportH = 0;
    };
    enum { kShape, kLine, kTexture, kOpaqueTexture, kGlyphs, kPrograms };

    void ensurePrograms();
    void use(int program);
    void setScissor(const PixelRect& r);
    void setBlend(bool on);
    // The step recorded, or null when there is nothing to draw.
    DrawOp* recordTexture(unsigned tex, uint64_t content, float x, float y, float w, float h, float alpha, float u1 = 1,
        float v1 = 1, bool nearest = false, bool repeat = false);
    // Records a step whose quad is (x0, y0)..(x1, y1): its clip and bounds.
    DrawOp& record(DrawOp::Kind kind, float x0, float y0, float x1, float y1);
    void quad(const float* q, float u1 = 1, float v1 = 1);
    void pushClip(Rect r);
    void popClip();

    Program m_programs[kPrograms];
    ProgramCache m_programCache;
    int m_current = -1;
    PixelRect m_scissor { -1, -1, -1, -1 };
    bool m_blend = false;
    DisplayList* m_list = nullptr;
    uint64_t m_atlasGeneration = 0;
    int m_fbW = 0, m_fbH = 0;
    float m_scale = 1;
    std::vector<PixelRect> m_clips;
    TextureCache m_textures;
    GlyphAtlas m_atlas;
    std::vector<GlyphAtlas::Slot> m_slotScratch;
    int m_drawCalls = 0;
};

} // namespace toolkit
