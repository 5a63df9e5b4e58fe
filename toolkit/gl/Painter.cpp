/*
 * Turns a tree of canvas objects into a list of drawing steps in framebuffer pixels, and later
 * draws such a list, or a region of it, with OpenGL. Recording runs from begin() through draw() to
 * end(): draw() walks the tree, the objects call back into the primitives, and these scale canvas
 * units to pixels and append steps through record(). Textures and glyph slots are fetched while
 * recording, so a step already names its texture when replay() meets it. Recording and replaying
 * share the framebuffer size members, so a replay must not fall between begin() and end().
 */
#include "toolkit/gl/Painter.h"

#include "toolkit/text/FontSystem.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "internal/core/Utf8.h"
#include "toolkit/Image.h"
#include "toolkit/Log.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/gl/GL.h"
#include "toolkit/gl/Shader.h"
#include "toolkit/text/BuiltinFonts.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/TextPainter.h"

namespace toolkit {

namespace {

// Positions come in framebuffer pixels with a top-left origin, and y is flipped for GL. In a
// 200×100 viewport, (50, 25) becomes (-0.5, 0.5).
const char* kVertex = R"(#version 120
attribute vec2 a_pos;
attribute vec2 a_uv;
uniform vec2 u_viewport;
varying vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos.x / u_viewport.x * 2.0 - 1.0, 1.0 - a_pos.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// The same mapping with a colour per vertex, so that tinted glyphs and glyphs with colours of
// their own can share one draw call.
const char* kGlyphVertex = R"(#version 120
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_color;
uniform vec2 u_viewport;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_pos.x / u_viewport.x * 2.0 - 1.0, 1.0 - a_pos.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// A rounded rectangle with fill and centred stroke, anti-aliased by its
// signed distance.
const char* kShapeFragment = R"(#version 120
uniform vec2 u_viewport;
uniform vec4 u_rect;
uniform float u_radius;
uniform float u_stroke;
uniform vec4 u_fill;
uniform vec4 u_strokeColor;
float roundRect(vec2 p, vec2 halfSize, float r) {
    vec2 q = abs(p) - halfSize + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
    vec2 pix = vec2(gl_FragCoord.x, u_viewport.y - gl_FragCoord.y);
    float d = roundRect(pix - (u_rect.xy + u_rect.zw * 0.5), u_rect.zw * 0.5, u_radius);
    float hs = u_stroke * 0.5;
    float outer = clamp(0.5 - (d - hs), 0.0, 1.0);
    float inner = clamp(0.5 - (d + hs), 0.0, 1.0);
    gl_FragColor = u_fill * inner + u_strokeColor * (outer - inner);
}
)";

// A line segment from u_rect.xy to u_rect.zw.
const char* kLineFragment = R"(#version 120
uniform vec2 u_viewport;
uniform vec4 u_rect;
uniform float u_stroke;
uniform vec4 u_strokeColor;
void main() {
    vec2 pix = vec2(gl_FragCoord.x, u_viewport.y - gl_FragCoord.y);
    vec2 pa = pix - u_rect.xy;
    vec2 ba = u_rect.zw - u_rect.xy;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.000001), 0.0, 1.0);
    float d = length(pa - ba * h) - u_stroke * 0.5;
    gl_FragColor = u_strokeColor * clamp(0.5 - d, 0.0, 1.0);
}
)";

// A premultiplied texture.
const char* kTextureFragment = R"(#version 120
uniform sampler2D u_tex;
uniform float u_alpha;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv) * u_alpha;
}
)";

// A premultiplied texture at full strength: the software renderer shades
// each pixel with one step less than with a factor of 1.
const char* kOpaqueTextureFragment = R"(#version 120
uniform sampler2D u_tex;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv);
}
)";

// Glyphs from the atlas, tinted by the (premultiplied) vertex colour.
const char* kGlyphFragment = R"(#version 120
uniform sampler2D u_tex;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv) * v_color;
}
)";

// Attribute locations, bound by name in ensurePrograms() and used for the vertex pointers in
// quad() and replay(); both sides must agree.
constexpr int kPos = 0, kUv = 1, kColor = 2;

// Scales the colour channels by alpha, as the blend function set in replay() expects: red 255 at
// alpha 128 becomes about (0.5, 0, 0, 0.5).
void premultiplied(Color c, float* out)
{
    float a = c.a / 255.f;
    out[0] = c.r / 255.f * a;
    out[1] = c.g / 255.f * a;
    out[2] = c.b / 255.f * a;
    out[3] = a;
}

// Alpha is part of the key, so two colours that differ only in opacity do not share a cached
// picture.
std::string colorKey(Color c) { return std::to_string((c.r << 24) | (c.g << 16) | (c.b << 8) | c.a); }

} // namespace

Painter::Painter() = default;

// The program ids are plain numbers that nothing frees here; releaseTextures() has to run first,
// while a context is current.
Painter::~Painter() = default;

// Builds a small list by hand and sends it through replay(), so the warm-up takes the same path as
// a real paint without touching m_list or the clip stack.
void Painter::prepare()
{
    ensurePrograms();
    // A software renderer compiles the code that runs a program at its first
    // draw, for the state it is drawn with: one step of each kind, drawn as
    // a paint draws it, moves that out of the first paint too.
    unsigned tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A transparent texel is enough: what counts is that the steps are drawn, not what they show.
    const uint8_t texel[4] = { 0, 0, 0, 0 };
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // On a drawable of at least 2×2 (the root window's), so that the steps,
    // on its first pixel, are clipped as a paint's are.
    DisplayList warm;
    warm.reset(2, 2, Color { 0, 0, 0, 0 }, std::nullopt);
    // Gives each step a one-pixel box at the origin, so that its bounds meet the replayed region
    // and replay() does not skip it. The caller finishes the step before adding the next one.
    auto add = [&warm](DrawOp::Kind kind) -> DrawOp& {
        DrawOp& op = warm.ops.emplace_back();
        op.kind = kind;
        op.quad[2] = op.quad[3] = 1;
        op.uv[0] = op.uv[1] = 1;
        op.bounds = { 0, 0, 1, 1 };
        return op;
    };
    // First: a covering fill would hide what comes before it.
    add(DrawOp::Kind::Fill);
    add(DrawOp::Kind::Shape).radius = 0.5f;
    add(DrawOp::Kind::Line).width = 1;
    // Four steps: both filters, each at an alpha below 1 and at 1, because replay() uses a
    // different program for full strength.
    for (bool nearest : { false, true }) {
        for (float alpha : { 0.5f, 1.f }) {
            DrawOp& op = add(DrawOp::Kind::Texture);
            op.texture = tex;
            op.nearest = nearest;
            op.alpha = alpha;
        }
    }
    DrawOp& glyphs = add(DrawOp::Kind::Glyphs);
    glyphs.texture = tex;
    glyphs.first = 0;
    // One triangle of three vertices, each eight floats: position, texture coordinates and colour.
    // That makes a count of 24, which replay() divides by 8 to get the three vertices back.
    for (auto [x, y] : { std::pair { 0.f, 0.f }, { 1.f, 0.f }, { 0.f, 1.f } }) {
        const float v[8] = { x, y, x, y, 0, 0, 0, 0 };
        warm.vertices.insert(warm.vertices.end(), v, v + 8);
    }
    glyphs.count = uint32_t(warm.vertices.size());
    replay(warm, { 0, 0, 1, 1 });
    glDeleteTextures(1, &tex);
    m_atlas.prepare();
    // Another context of the group uses the programs next.
    glFinish();
}

// Needs a current context. All programs are made together and reset together by releaseTextures(),
// so testing the first one's id stands for the whole set.
void Painter::ensurePrograms()
{
    if (m_programs[kShape].id)
        return;
    const std::vector<std::pair<unsigned, const char*>> plain { { kPos, "a_pos" }, { kUv, "a_uv" } };
    const std::vector<std::pair<unsigned, const char*>> coloured { { kPos, "a_pos" }, { kUv, "a_uv" },
        { kColor, "a_color" } };
    // The order must follow the enum kShape to kGlyphs, since the position in this array becomes
    // the index into m_programs.
    const ProgramSource sources[kPrograms] = {
        { kVertex, kShapeFragment, plain, "shape" },
        { kVertex, kLineFragment, plain, "line" },
        { kVertex, kTextureFragment, plain, "texture" },
        { kVertex, kOpaqueTextureFragment, plain, "texture at full strength" },
        { kGlyphVertex, kGlyphFragment, coloured, "glyphs" },
    };
    const std::vector<unsigned> ids = m_programCache.loadOrLink(sources);
    for (int i = 0; i < kPrograms; ++i) {
        Program& p = m_programs[i];
        p.id = ids[size_t(i)];
        // A uniform that a program does not have gets location -1, so one loop can serve every
        // kind of program.
        p.uViewport = glGetUniformLocation(p.id, "u_viewport");
        p.uRect = glGetUniformLocation(p.id, "u_rect");
        p.uRadius = glGetUniformLocation(p.id, "u_radius");
        p.uStroke = glGetUniformLocation(p.id, "u_stroke");
        p.uFill = glGetUniformLocation(p.id, "u_fill");
        p.uStrokeColor = glGetUniformLocation(p.id, "u_strokeColor");
        p.uTex = glGetUniformLocation(p.id, "u_tex");
        p.uAlpha = glGetUniformLocation(p.id, "u_alpha");
        // Only programs that sample a texture have u_tex. The sampler is set once to unit 0, the
        // unit replay() makes active; the value stays with the program, but glUniform1i needs that
        // program in use.
        if (p.uTex >= 0) {
            glUseProgram(p.id);
            glUniform1i(p.uTex, 0);
        }
    }
    glUseProgram(0);
}

// Keeps only a pointer to the list, which must therefore live until end().
void Painter::begin(DisplayList& list, int fbWidth, int fbHeight, float scale, Color clear, std::optional<Color> key)
{
    m_list = &list;
    m_fbW = std::max(fbWidth, 1);
    m_fbH = std::max(fbHeight, 1);
    m_scale = scale;
    m_clips.clear();
    // Remembered so that end() can tell whether the atlas started over during the recording.
    m_atlasGeneration = m_atlas.generation();
    list.reset(m_fbW, m_fbH, clear, key);
}

// With m_list null again, the primitives return without recording anything.
bool Painter::end()
{
    m_list = nullptr;
    m_clips.clear();
    return m_atlas.generation() == m_atlasGeneration;
}

// Depth first, parent before children and siblings in order, so later objects lie on top. An
// invisible object hides its whole subtree. Positions add up on the way down: with origin (10,
// 10), a root at (5, 0) sits at (15, 10) and its child at (2, 3) sits at (17, 13).
void Painter::draw(CanvasObject& root, Position origin)
{
    if (!root.visible())
        return;
    Position abs = origin + root.position();
    root.draw(*this, abs);
    auto kids = root.children();
    if (kids.empty())
        return;
    // The clip is pushed after the object has drawn itself, so it limits the descendants but not
    // the object's own drawing.
    bool clip = root.clipsChildren();
    if (clip)
        pushClip({ abs.x, abs.y, root.size().width, root.size().height });
    for (auto& k : kids) {
        k->setParent(&root);
        draw(*k, abs);
    }
    if (clip)
        popClip();
}

// Needs a recording in progress, as m_list is not tested here. The quad stays unclipped; the clip
// is stored beside it and becomes the scissor at replay. Callers fill in the remaining fields at
// once, before another step is recorded.
DrawOp& Painter::record(DrawOp::Kind kind, float x0, float y0, float x1, float y1)
{
    DrawOp& op = m_list->ops.emplace_back();
    op.kind = kind;
    op.quad[0] = x0;
    op.quad[1] = y0;
    op.quad[2] = x1;
    op.quad[3] = y1;
    // Rasterising covers the pixels whose centres lie in the quad.
    PixelRect b { int(std::floor(x0)), int(std::floor(y0)), 0, 0 };
    // Rounds outwards to whole pixels: a quad from 1.2 to 3.6 gets bounds from 1 to 4, a width of
    // 3.
    b.width = int(std::ceil(x1)) - b.x;
    b.height = int(std::ceil(y1)) - b.y;
    b = b.intersect({ 0, 0, m_fbW, m_fbH });
    // The top of the stack already includes all the outer clips, so intersecting with it alone is
    // enough. Bounds that end up empty are still recorded, and replay() skips them.
    if (!m_clips.empty()) {
        op.clipped = true;
        op.clip = m_clips.back();
        b = b.intersect(op.clip);
    }
    op.bounds = b;
    return op;
}

// Takes one of two paths: an opaque, square-cornered rectangle without a stroke becomes a Fill on
// whole pixels, and anything else becomes a Shape whose edges the fragment shader smooths.
void Painter::fillRect(Rect r, Color fill, Color stroke, float strokeWidth, float radius)
{
    if (!m_list || (fill.a == 0 && (stroke.a == 0 || strokeWidth <= 0)))
        return;
    float s = m_scale;
    float x = r.x * s, y = r.y * s, w = r.width * s, h = r.height * s;
    if (w <= 0 || h <= 0)
        return;
    // A fully transparent stroke counts as no stroke, so it neither widens the quad nor keeps an
    // opaque rectangle off the Fill path.
    float sw = strokeWidth > 0 && stroke.a ? strokeWidth * s : 0;
    // The radius is limited to half the shorter side: at scale 1, a 40×20 rectangle asking for 15
    // gets 10.
    float rad = std::min(radius * s, std::min(w, h) / 2);
    if (rad <= 0 && sw <= 0 && fill.a == 255) {
        // Exact colours: whole pixels, no blending, so a colour key arrives
        // in the framebuffer unchanged; a clear does that without a shader.
        float x0 = std::round(x), y0 = std::round(y), x1 = std::round(x + w), y1 = std::round(y + h);
        // The edges are rounded, not the size, so neighbours with a common edge meet without a
        // gap. A thin rectangle can vanish: from 3.1 to 3.4 both edges round to 3.
        if (x1 <= x0 || y1 <= y0)
            return;
        DrawOp& op = record(DrawOp::Kind::Fill, x0, y0, x1, y1);
        premultiplied(fill, op.fill);
        return;
    }
    // The stroke is centred on the edge, so half of it lies outside; the extra pixel leaves room
    // for the smoothed rim. A stroke of 4 pixels gives a margin of 3.
    float e = sw / 2 + 1;
    DrawOp& op = record(DrawOp::Kind::Shape, x - e, y - e, x + w + e, y + h + e);
    op.geom[0] = x;
    op.geom[1] = y;
    op.geom[2] = w;
    op.geom[3] = h;
    premultiplied(fill, op.fill);
    premultiplied(stroke, op.stroke);
    op.width = sw;
    op.radius = std::max(rad, 0.f);
}

void Painter::drawRectangle(const Rectangle& r, Position origin)
{
    fillRect({ origin.x, origin.y, r.size().width, r.size().height }, r.fillColor, r.strokeColor, r.strokeWidth,
        r.cornerRadius);
}

// Draws the diagonal of the object's box, from its origin to the origin plus its size.
void Painter::drawLine(const Line& l, Position origin)
{
    if (!m_list || l.strokeColor.a == 0 || l.strokeWidth <= 0)
        return;
    float s = m_scale;
    float x0 = origin.x * s, y0 = origin.y * s, x1 = (origin.x + l.size().width) * s, y1 = (origin.y + l.size().height) * s;
    // Never thinner than one framebuffer pixel, so a hairline does not fade away at small scales.
    float w = std::max(l.strokeWidth * s, 1.f);
    // The shader measures the distance to the nearest point of the segment, which gives round ends
    // reaching half the width past the end points. The quad therefore needs this margin on all
    // sides, lengthwise too.
    float e = w / 2 + 1;
    DrawOp& op = record(DrawOp::Kind::Line, std::min(x0, x1) - e, std::min(y0, y1) - e, std::max(x0, x1) + e,
        std::max(y0, y1) + e);
    op.geom[0] = x0;
    op.geom[1] = y0;
    op.geom[2] = x1;
    op.geom[3] = y1;
    premultiplied(l.strokeColor, op.stroke);
    op.width = w;
}

// Takes framebuffer pixels, already scaled. The result is null when nothing was recorded, so
// callers must test it before setting further fields. An alpha above 1 is cut to 1, which replay()
// draws with the full-strength program.
DrawOp* Painter::recordTexture(unsigned tex, uint64_t content, float x, float y, float w, float h, float alpha, float u1,
    float v1, bool nearest, bool repeat)
{
    if (!m_list || alpha <= 0 || w <= 0 || h <= 0)
        return nullptr;
    DrawOp& op = record(DrawOp::Kind::Texture, x, y, x + w, y + h);
    op.texture = tex;
    op.content = content;
    op.alpha = std::min(alpha, 1.f);
    op.uv[0] = u1;
    op.uv[1] = v1;
    op.nearest = nearest;
    op.repeat = repeat;
    return &op;
}

// Applies the same tests as draw() and drawText(), so hidden, empty and transparent texts cost
// nothing. `scale` should be the one begin() will get, because the glyphs are placed for that
// scale. No list is needed.
void Painter::prefetchGlyphs(CanvasObject& root, float scale)
{
    std::vector<PlacedGlyph> glyphs;
    // A lambda cannot name itself, so it receives itself as its first argument in order to
    // recurse.
    auto visit = [&](auto& self, CanvasObject& o) -> void {
        if (!o.visible())
            return;
        if (const auto* t = dynamic_cast<const Text*>(&o); t && !t->text.empty() && t->color.a != 0) {
            const float size = t->effectiveSize();
            auto placed = placeGlyphs(*shapedTextFor(t->text, size, t->style), size, scale);
            glyphs.insert(glyphs.end(), placed.begin(), placed.end());
        }
        for (auto& k : o.children())
            self(self, *k);
    };
    visit(visit, root);
    // One call for the glyphs of the whole tree, so that the work can be shared out across all the
    // texts.
    prepareGlyphs(glyphs);
}

// Needs no test of m_list, since drawGlyphs() makes it.
void Painter::drawText(const Text& t, Position origin)
{
    if (t.text.empty() || t.color.a == 0)
        return;
    const float size = t.effectiveSize();
    ShapedTextPtr shaped = shapedTextFor(t.text, size, t.style);
    const TextMetrics& measured = shaped->metrics;
    float boxW = t.size().width, boxH = t.size().height;
    float x = origin.x, y = origin.y;
    // In a box 100 wide, a text of 60 moves by 20 when centred and by 40 when trailing. A centred
    // text wider than its box sticks out equally on both sides.
    if (t.alignment == TextAlign::Center)
        x += (boxW - measured.width) / 2;
    else if (t.alignment == TextAlign::Trailing)
        x += boxW - measured.width;
    // A text taller than its box starts at the top edge instead of being centred, so its beginning
    // stays in place.
    if (boxH > measured.height)
        y += (boxH - measured.height) / 2;
    // Whole pixels and 1:1 glyph quads: glyphs arrive as rasterised.
    drawGlyphs(placeGlyphs(*shaped, size, m_scale), std::round(x * m_scale), std::round(y * m_scale), t.color);
}

// Looks up all slots first, then writes the vertices page by page, with one step for each atlas
// page the text uses.
void Painter::drawGlyphs(const std::vector<PlacedGlyph>& glyphs, float px, float py, Color color)
{
    if (!m_list || glyphs.empty() || color.a == 0)
        return;
    const float a = color.a / 255.f;
    const float tint[4] = { color.r / 255.f * a, color.g / 255.f * a, color.b / 255.f * a, a };
    // Slots marked as colour are multiplied by 1 and so show the colours stored in the atlas.
    const float white[4] = { 1, 1, 1, 1 };
    const float inv = 1.f / float(GlyphAtlas::kPageSize);
    // Slots first: should the atlas start over half-way, look them up again.
    std::vector<GlyphAtlas::Slot>& slots = m_slotScratch;
    // Glyphs the atlas lacks are rasterised ahead together, on several
    // threads when there are many.
    size_t unseen = 0;
    for (auto& g : glyphs)
        unseen += m_atlas.contains(*g.font, g.id, g.px) ? 0 : 1;
    if (unseen >= FontSystem::kParallelFrom)
        prepareGlyphs(glyphs);
    // A change of generation during the loop makes the slots already collected void, so they are
    // looked up a second time. That change also makes end() return false, because steps recorded
    // earlier are void too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint64_t gen = m_atlas.generation();
        slots.clear();
        for (auto& g : glyphs)
            slots.push_back(m_atlas.slot(*g.font, g.id, g.px));
        if (m_atlas.generation() == gen)
            break;
    }
    m_atlas.flush();
    auto& v = m_list->vertices;
    // A step binds a single texture, so glyphs from different pages cannot share one.
    for (size_t page = 0; page < m_atlas.pageCount(); ++page) {
        const size_t first = v.size();
        float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const auto& s = slots[i];
            if (s.page != int(page) || s.width <= 0)
                continue;
            const float* c = s.color ? white : tint;
            // y grows downwards while `top` counts upwards from the glyph's y, hence the minus.
            // With px 100, x 12 and left 1, the quad starts at 113; with py 50, y 20 and top 15,
            // it starts at 55.
            float x0 = px + float(glyphs[i].x + s.left), y0 = py + float(glyphs[i].y - s.top);
            float x1 = x0 + float(s.width), y1 = y0 + float(s.height);
            // The page's first glyph sets the box outright; growing it from the zeros above would
            // stretch it to the framebuffer's corner.
            if (v.size() == first) {
                bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
            } else {
                bx0 = std::min(bx0, x0), by0 = std::min(by0, y0), bx1 = std::max(bx1, x1), by1 = std::max(by1, y1);
            }
            float u0 = float(s.x) * inv, v0 = float(s.y) * inv, u1 = float(s.x + s.width) * inv,
                  v1 = float(s.y + s.height) * inv;
            // Two separate triangles, so two corners appear twice. Each glyph adds 6 vertices of 8
            // floats, 48 in all.
            const float corners[6][4] = { { x0, y0, u0, v0 }, { x1, y0, u1, v0 }, { x0, y1, u0, v1 }, { x1, y0, u1, v0 },
                { x1, y1, u1, v1 }, { x0, y1, u0, v1 } };
            for (auto& k : corners)
                v.insert(v.end(), { k[0], k[1], k[2], k[3], c[0], c[1], c[2], c[3] });
        }
        if (v.size() == first)
            continue;
        // The box serves only for bounds and clipping; replay() draws the vertices themselves.
        DrawOp& op = record(DrawOp::Kind::Glyphs, bx0, by0, bx1, by1);
        op.texture = m_atlas.pageTexture(int(page));
        op.content = m_atlas.generation();
        // Both `first` and `count` are in floats, not vertices.
        op.first = uint32_t(first);
        op.count = uint32_t(v.size() - first);
    }
}

// Draws nothing when the theme has no glyph for the name. The glyph is sized to the shorter side
// of the box.
void Painter::drawIcon(const Icon& icon, Position origin)
{
    auto cp = currentTheme()->icon(icon.name);
    if (!m_list || !cp || icon.color.a == 0)
        return;
    float side = std::min(icon.size().width, icon.size().height);
    if (side <= 0)
        return;
    // The key holds all that changes the picture: glyph, size, scale and colour. The separators
    // keep neighbouring numbers from running together, so that 1 and 23 differ from 12 and 3.
    std::string glyph = core::utf8::encode(*cp);
    const std::string key = "\x1eicon" + glyph + '\x1f' + std::to_string(side) + '\x1f' + std::to_string(m_scale)
        + '\x1f' + colorKey(icon.color);
    auto& e = m_textures.forText(key, [&](float&) {
        FaceList faces;
        if (auto f = loadMeasureFont(iconFont()))
            faces.push_back(f);
        return renderString(glyph, icon.color, faces, side, m_scale, {});
    });
    // The glyph's ink is centred in the box; the image's margins are even.
    float px = std::round((origin.x + (icon.size().width - side) / 2) * m_scale);
    // Centres by the picture's own height, which may exceed the box: with the box's middle at 12
    // and a picture 30 high, the top is at -3.
    float py = std::round((origin.y + icon.size().height / 2) * m_scale - e.height / 2.f);
    recordTexture(e.texture, e.contentId, px, py, float(e.width), float(e.height), 1, e.u1(), e.v1(), true);
}

void Painter::drawImage(const Image& img, Position origin)
{
    const auto& pixels = img.image();
    if (!m_list || !pixels || pixels->empty())
        return;
    auto& e = m_textures.forObject(const_cast<Image&>(img), img.generation(), *pixels, img.fillMode == ImageFill::Tile,
        img.keptColumns());
    float s = m_scale;
    float bx = origin.x * s, by = origin.y * s, bw = img.size().width * s, bh = img.size().height * s;
    float iw = float(pixels->width), ih = float(pixels->height);
    // Translucency 1 gives alpha 0, and recordTexture() then records nothing.
    float alpha = 1 - img.translucency;
    switch (img.fillMode) {
    case ImageFill::Stretch: {
        // Drawn at its own size on whole pixels, every pixel's centre falls
        // on a texel's centre: the nearest texel is what blending the four
        // around it gives, for less work.
        const bool oneToOne = bw == iw && bh == ih && bx == std::floor(bx) && by == std::floor(by);
        DrawOp* op = recordTexture(e.texture, e.contentId, bx, by, bw, bh, alpha, e.u1(), e.v1(), oneToOne);
        // Drawn texel for pixel, the kept columns cover the same pixels as
        // before the upload.
        if (op && oneToOne && e.basis) {
            // Pixels left of keptUntil are unchanged against the content named by `basis`. bx is a
            // whole number here, so the cast loses nothing: bx 20 with 300 kept columns gives 320.
            op->basis = e.basis;
            op->keptUntil = int(bx) + e.keptColumns;
        }
        break;
    }
    case ImageFill::Contain: {
        // The smaller ratio makes the whole image fit: 200×100 in a 100×100 box gives 0.5, so it
        // is drawn 100×50 with 25 pixels free above and below.
        float k = std::min(bw / iw, bh / ih);
        float w = iw * k, h = ih * k;
        recordTexture(
            e.texture, e.contentId, std::round(bx + (bw - w) / 2), std::round(by + (bh - h) / 2), w, h, alpha, e.u1(), e.v1());
        break;
    }
    case ImageFill::Original: {
        // One image pixel covers one canvas unit, so the picture grows with the scale. It is
        // centred and may extend past the box; nothing here clips it.
        float w = iw * s, h = ih * s;
        recordTexture(e.texture, e.contentId, std::round(bx + (bw - w) / 2), std::round(by + (bh - h) / 2), w, h, alpha,
            e.u1(), e.v1(), s == 1);
        break;
    }
    case ImageFill::Tile:
        // Texture coordinates above 1 repeat the image: a box 250 wide with a 100-wide image at
        // scale 1 gives 2.5 tiles. They count whole textures instead of using e.u1(), which takes
        // an image that fills its texture to the edges.
        recordTexture(e.texture, e.contentId, bx, by, bw, bh, alpha, bw / (iw * s), bh / (ih * s), s == 1, true);
        break;
    }
}

// Asks the object for pixels at the exact framebuffer size, so they normally need no scaling.
void Painter::drawRaster(Raster& r, Position origin)
{
    if (!m_list)
        return;
    float s = m_scale;
    int w = int(std::lround(r.size().width * s)), h = int(std::lround(r.size().height * s));
    if (w <= 0 || h <= 0)
        return;
    bool regenerated = false;
    const auto& px = r.pixelsFor(w, h, regenerated);
    if (!px || px->empty())
        return;
    // The generation is read after pixelsFor(), which may have made new pixels, so that it belongs
    // to the pixels passed along with it.
    auto& e = m_textures.forObject(r, r.generation(), *px);
    // Nearest filtering only when the pixels have the requested size; otherwise they are stretched
    // with linear filtering.
    recordTexture(e.texture, e.contentId, std::round(origin.x * s), std::round(origin.y * s), float(w), float(h),
        1 - r.translucency, e.u1(), e.v1(), px->width == w && px->height == h);
}

// Lists recorded before this name textures that no longer exist and must be recorded again before
// a replay.
void Painter::releaseTextures()
{
    m_textures.clear();
    m_atlas.clear();
    for (auto& p : m_programs) {
        if (p.id)
            glDeleteProgram(p.id);
        // Clearing the id makes the next ensurePrograms() build afresh, and clearing the
        // remembered viewport makes use() send the size to the new program.
        p = {};
    }
    m_current = -1;
}

// Rounds outwards, so partly covered pixels stay visible: from 1.5 to 4.5 becomes 1 to 5. Storing
// the intersection with the enclosing clip lets record() look at the top entry alone.
void Painter::pushClip(Rect r)
{
    float s = m_scale;
    PixelRect p { int(std::floor(r.x * s)), int(std::floor(r.y * s)), 0, 0 };
    p.width = int(std::ceil((r.x + r.width) * s)) - p.x;
    p.height = int(std::ceil((r.y + r.height) * s)) - p.y;
    if (!m_clips.empty())
        p = m_clips.back().intersect(p);
    m_clips.push_back(p);
}

// Must pair with a pushClip(); the stack may not be empty.
void Painter::popClip() { m_clips.pop_back(); }

// Must run before a step's uniforms are set, because glUniform calls write to the program in use.
// m_current can be relied on only within one replay, which resets it at the start.
void Painter::use(int program)
{
    Program& p = m_programs[program];
    if (m_current != program) {
        glUseProgram(p.id);
        m_current = program;
    }
    // Uniforms belong to the program, shared by every context of the group.
    if (p.viewportW != m_fbW || p.viewportH != m_fbH) {
        glUniform2f(p.uViewport, float(m_fbW), float(m_fbH));
        p.viewportW = m_fbW;
        p.viewportH = m_fbH;
    }
}

void Painter::setScissor(const PixelRect& r)
{
    if (r == m_scissor)
        return;
    m_scissor = r;
    // GL counts y from the bottom: in a framebuffer 600 high, a rectangle at y 10 with height 20
    // starts at 570. Negative sizes are a GL error, so they become 0.
    glScissor(r.x, m_fbH - (r.y + r.height), std::max(r.width, 0), std::max(r.height, 0));
}

void Painter::setBlend(bool on)
{
    if (on == m_blend)
        return;
    m_blend = on;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

// Corners go top left, top right, bottom left, bottom right, the order a strip needs. The pointers
// refer to the local array, so the draw has to happen before returning.
void Painter::quad(const float* q, float u1, float v1)
{
    const float v[] = { q[0], q[1], 0, 0, q[2], q[1], u1, 0, q[0], q[3], 0, v1, q[2], q[3], u1, v1 };
    glVertexAttribPointer(kPos, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
    glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++m_drawCalls;
}

// Works from the list's own size, not that of the last begin(), so lists of different windows can
// be replayed in turn.
void Painter::replay(const DisplayList& list, PixelRect region)
{
    ensurePrograms();
    // At least 1, because the vertex shaders divide by the viewport size.
    m_fbW = std::max(list.fbWidth, 1);
    m_fbH = std::max(list.fbHeight, 1);
    m_drawCalls = 0;
    region = region.intersect(list.whole());
    if (isEmpty(region))
        return;
    // Another context of the group may have changed any of this since.
    m_current = -1;
    // No real rectangle equals this value, so the first setScissor() below reaches GL.
    m_scissor = { -1, -1, -1, -1 };
    glUseProgram(0);
    glViewport(0, 0, m_fbW, m_fbH);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    // For premultiplied colours: the source is added to what the destination keeps.
    // Half-transparent red (0.5, 0, 0, 0.5) over white gives (1, 0.5, 0.5).
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    m_blend = true;
    glActiveTexture(GL_TEXTURE0);
    // With no buffer bound, the vertex pointers refer to client memory, which is where quad() and
    // the glyph steps keep their vertices.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(kPos);
    glEnableVertexAttribArray(kUv);
    // An opaque fill over the whole region hides the background and every
    // step before it there: start from the last such fill.
    size_t start = 0;
    bool covered = false;
    // Searches from the end, so the first hit is the last covering fill: with such fills at 1 and
    // 3, drawing starts at 3. The bounds are already clipped, so a fill cut short by its clip does
    // not count as covering.
    for (size_t i = list.ops.size(); i-- > 0 && !covered;) {
        const DrawOp& op = list.ops[i];
        if (op.kind == DrawOp::Kind::Fill && op.bounds.intersect(region) == region) {
            start = i;
            covered = true;
        }
    }
    setScissor(region);
    if (!covered) {
        const Color bg = list.background;
        glClearColor(bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, bg.a / 255.f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++m_drawCalls;
    }
    for (size_t i = start; i < list.ops.size(); ++i) {
        const DrawOp& op = list.ops[i];
        PixelRect area = op.bounds.intersect(region);
        if (isEmpty(area))
            continue;
        switch (op.kind) {
        case DrawOp::Kind::Fill:
            // The bounds are the rectangle itself, within its clip.
            setScissor(area);
            // A clear obeys the scissor but ignores blending, so it writes the colour and alpha as
            // they are.
            glClearColor(op.fill[0], op.fill[1], op.fill[2], op.fill[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ++m_drawCalls;
            continue;
        case DrawOp::Kind::Shape: {
            // The scissor is the clip rather than the step's bounds, so a run of steps under one
            // clip leaves it unchanged and setScissor() can skip the GL call.
            setScissor(op.clipped ? op.clip.intersect(region) : region);
            setBlend(true);
            use(kShape);
            const Program& p = m_programs[kShape];
            glUniform4fv(p.uFill, 1, op.fill);
            glUniform4fv(p.uStrokeColor, 1, op.stroke);
            glUniform1f(p.uStroke, op.width);
            glUniform1f(p.uRadius, op.radius);
            glUniform4fv(p.uRect, 1, op.geom);
            quad(op.quad);
            continue;
        }
        case DrawOp::Kind::Line: {
            setScissor(op.clipped ? op.clip.intersect(region) : region);
            setBlend(true);
            use(kLine);
            const Program& p = m_programs[kLine];
            glUniform4fv(p.uStrokeColor, 1, op.stroke);
            glUniform1f(p.uStroke, op.width);
            glUniform4fv(p.uRect, 1, op.geom);
            quad(op.quad);
            continue;
        }
        case DrawOp::Kind::Texture: {
            setScissor(op.clipped ? op.clip.intersect(region) : region);
            setBlend(true);
            const bool fullStrength = op.alpha >= 1;
            use(fullStrength ? kOpaqueTexture : kTexture);
            glBindTexture(GL_TEXTURE_2D, op.texture);
            // Filter and wrap mode belong to the texture object, not to the step, so they are set
            // for each draw; another step may have used the same texture differently.
            GLint filter = op.nearest ? GL_NEAREST : GL_LINEAR;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            GLint wrap = op.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            if (!fullStrength)
                glUniform1f(m_programs[kTexture].uAlpha, op.alpha);
            quad(op.quad, op.uv[0], op.uv[1]);
            continue;
        }
        case DrawOp::Kind::Glyphs: {
            setScissor(op.clipped ? op.clip.intersect(region) : region);
            setBlend(true);
            use(kGlyphs);
            glBindTexture(GL_TEXTURE_2D, op.texture);
            const float* v = list.vertices.data() + op.first;
            // Only glyph vertices carry a colour, so this array is on just for their draw; left
            // on, later quads would run with it still pointing at these vertices.
            glEnableVertexAttribArray(kColor);
            glVertexAttribPointer(kPos, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v);
            glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v + 2);
            glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v + 4);
            // Ten glyphs are 480 floats, which makes 60 vertices.
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(op.count / 8));
            glDisableVertexAttribArray(kColor);
            ++m_drawCalls;
            continue;
        }
        }
    }
    // Leaves the arrays, the scissor test and the program off for whatever draws next in this
    // context, and blending on.
    glDisableVertexAttribArray(kPos);
    glDisableVertexAttribArray(kUv);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glUseProgram(0);
    m_current = -1;
}

} // namespace toolkit
