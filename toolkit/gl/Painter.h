#pragma once

#include <vector>

#include "toolkit/CanvasObject.h"
#include "toolkit/gl/GlyphAtlas.h"
#include "toolkit/gl/TextureCache.h"
#include "toolkit/text/TextPainter.h"

namespace toolkit {

class Rectangle;
class Line;
class Text;
class Icon;
class Image;
class Raster;

// Draws canvas objects with OpenGL 2.1 into the current context's back
// buffer. One painter serves every window (the contexts share textures and
// the shader program); a paint runs begin(), draw(), end() on the UI thread.
class Painter {
public:
    Painter();
    ~Painter();

    void begin(int fbWidth, int fbHeight, float scale, Color clear);
    // Draws `root` and everything below it; `origin` is the position of
    // root's parent in canvas units.
    void draw(CanvasObject& root, Position origin = {});
    void end();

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

    // Number of draw calls in the last paint (benchmarks read it).
    int drawCalls() const { return m_drawCalls; }
    // Textures held (objects', icons' and the atlas pages) and their bytes;
    // bytes uploaded since start.
    size_t textureCount() const { return m_textures.size() + m_atlas.pageCount(); }
    size_t textureBytes() const { return m_textures.bytes() + m_atlas.bytes(); }
    uint64_t uploadedBytes() const { return m_textures.uploadedBytes() + m_atlas.uploadedBytes(); }
    // Frees everything on the GPU (a context of the group must be current).
    void releaseTextures();

private:
    void ensureProgram();
    void drawTexture(unsigned tex, float x, float y, float w, float h, float alpha, float u1 = 1, float v1 = 1,
        bool nearest = false, bool repeat = false);
    void quad(float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
    void pushClip(Rect r);
    void popClip();
    void applyClip();

    unsigned m_program = 0;
    int m_aPos = -1, m_aUv = -1, m_aColor = -1;
    int m_uViewport = -1, m_uMode = -1, m_uRect = -1, m_uRadius = -1, m_uStroke = -1, m_uFill = -1,
        m_uStrokeColor = -1, m_uTex = -1, m_uAlpha = -1;
    int m_fbW = 0, m_fbH = 0;
    float m_scale = 1;
    std::vector<PixelRect> m_clips;
    TextureCache m_textures;
    GlyphAtlas m_atlas;
    std::vector<GlyphAtlas::Slot> m_slotScratch;
    std::vector<float> m_glyphScratch;
    int m_drawCalls = 0;
};

} // namespace toolkit
