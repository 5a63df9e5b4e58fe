#include "toolkit/gl/Painter.h"

#include "toolkit/text/FontSystem.h"

#include <cmath>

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

const char* kVertex = R"(#version 120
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

// Mode 0: rounded rectangle with fill and centred stroke, anti-aliased by its
// signed distance. Mode 1: premultiplied texture. Mode 2: line segment.
// Mode 3: glyphs from the atlas, tinted by the (premultiplied) vertex colour.
const char* kFragment = R"(#version 120
uniform int u_mode;
uniform vec2 u_viewport;
uniform vec4 u_rect;
uniform float u_radius;
uniform float u_stroke;
uniform vec4 u_fill;
uniform vec4 u_strokeColor;
uniform sampler2D u_tex;
uniform float u_alpha;
varying vec2 v_uv;
varying vec4 v_color;
float roundRect(vec2 p, vec2 halfSize, float r) {
    vec2 q = abs(p) - halfSize + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
    vec2 pix = vec2(gl_FragCoord.x, u_viewport.y - gl_FragCoord.y);
    if (u_mode == 3) {
        gl_FragColor = texture2D(u_tex, v_uv) * v_color;
        return;
    }
    if (u_mode == 1) {
        gl_FragColor = texture2D(u_tex, v_uv) * u_alpha;
        return;
    }
    if (u_mode == 2) {
        vec2 pa = pix - u_rect.xy;
        vec2 ba = u_rect.zw - u_rect.xy;
        float h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.000001), 0.0, 1.0);
        float d = length(pa - ba * h) - u_stroke * 0.5;
        gl_FragColor = u_strokeColor * clamp(0.5 - d, 0.0, 1.0);
        return;
    }
    float d = roundRect(pix - (u_rect.xy + u_rect.zw * 0.5), u_rect.zw * 0.5, u_radius);
    float hs = u_stroke * 0.5;
    float outer = clamp(0.5 - (d - hs), 0.0, 1.0);
    float inner = clamp(0.5 - (d + hs), 0.0, 1.0);
    gl_FragColor = u_fill * inner + u_strokeColor * (outer - inner);
}
)";

void setColor(int loc, Color c)
{
    float a = c.a / 255.f;
    glUniform4f(loc, c.r / 255.f * a, c.g / 255.f * a, c.b / 255.f * a, a);
}

std::string colorKey(Color c) { return std::to_string((c.r << 24) | (c.g << 16) | (c.b << 8) | c.a); }

} // namespace

Painter::Painter() = default;

Painter::~Painter() = default;

void Painter::ensureProgram()
{
    if (m_program)
        return;
    m_program = linkProgram(kVertex, kFragment, { { 0, "a_pos" }, { 1, "a_uv" }, { 2, "a_color" } }, "painter");
    m_aPos = 0;
    m_aUv = 1;
    m_aColor = 2;
    m_uViewport = glGetUniformLocation(m_program, "u_viewport");
    m_uMode = glGetUniformLocation(m_program, "u_mode");
    m_uRect = glGetUniformLocation(m_program, "u_rect");
    m_uRadius = glGetUniformLocation(m_program, "u_radius");
    m_uStroke = glGetUniformLocation(m_program, "u_stroke");
    m_uFill = glGetUniformLocation(m_program, "u_fill");
    m_uStrokeColor = glGetUniformLocation(m_program, "u_strokeColor");
    m_uTex = glGetUniformLocation(m_program, "u_tex");
    m_uAlpha = glGetUniformLocation(m_program, "u_alpha");
}

void Painter::begin(int fbWidth, int fbHeight, float scale, Color clear)
{
    ensureProgram();
    m_fbW = std::max(fbWidth, 1);
    m_fbH = std::max(fbHeight, 1);
    m_scale = scale;
    m_drawCalls = 0;
    m_clips.clear();
    glViewport(0, 0, m_fbW, m_fbH);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, clear.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m_program);
    glUniform2f(m_uViewport, float(m_fbW), float(m_fbH));
    glUniform1i(m_uTex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(m_aPos);
    glEnableVertexAttribArray(m_aUv);
}

void Painter::end()
{
    glDisableVertexAttribArray(m_aPos);
    glDisableVertexAttribArray(m_aUv);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(0);
}

void Painter::draw(CanvasObject& root, Position origin)
{
    if (!root.visible())
        return;
    Position abs = origin + root.position();
    root.draw(*this, abs);
    auto kids = root.children();
    if (kids.empty())
        return;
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

void Painter::quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    const float v[] = { x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1 };
    glVertexAttribPointer(m_aPos, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
    glVertexAttribPointer(m_aUv, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++m_drawCalls;
}

void Painter::fillRect(Rect r, Color fill, Color stroke, float strokeWidth, float radius)
{
    if (fill.a == 0 && (stroke.a == 0 || strokeWidth <= 0))
        return;
    float s = m_scale;
    float x = r.x * s, y = r.y * s, w = r.width * s, h = r.height * s;
    if (w <= 0 || h <= 0)
        return;
    float sw = strokeWidth > 0 && stroke.a ? strokeWidth * s : 0;
    float rad = std::min(radius * s, std::min(w, h) / 2);
    glUniform1i(m_uMode, 0);
    setColor(m_uFill, fill);
    setColor(m_uStrokeColor, stroke);
    glUniform1f(m_uStroke, sw);
    glUniform1f(m_uRadius, std::max(rad, 0.f));
    if (rad <= 0 && sw <= 0 && fill.a == 255) {
        // Exact colours: whole pixels, no blending, so a colour key arrives
        // in the framebuffer unchanged.
        float x0 = std::round(x), y0 = std::round(y), x1 = std::round(x + w), y1 = std::round(y + h);
        if (x1 <= x0 || y1 <= y0)
            return;
        glUniform4f(m_uRect, x0, y0, x1 - x0, y1 - y0);
        glDisable(GL_BLEND);
        quad(x0, y0, x1, y1);
        glEnable(GL_BLEND);
        return;
    }
    glUniform4f(m_uRect, x, y, w, h);
    float e = sw / 2 + 1;
    quad(x - e, y - e, x + w + e, y + h + e);
}

void Painter::drawRectangle(const Rectangle& r, Position origin)
{
    fillRect({ origin.x, origin.y, r.size().width, r.size().height }, r.fillColor, r.strokeColor, r.strokeWidth,
        r.cornerRadius);
}

void Painter::drawLine(const Line& l, Position origin)
{
    if (l.strokeColor.a == 0 || l.strokeWidth <= 0)
        return;
    float s = m_scale;
    float x0 = origin.x * s, y0 = origin.y * s, x1 = (origin.x + l.size().width) * s, y1 = (origin.y + l.size().height) * s;
    float w = std::max(l.strokeWidth * s, 1.f);
    glUniform1i(m_uMode, 2);
    setColor(m_uStrokeColor, l.strokeColor);
    glUniform1f(m_uStroke, w);
    glUniform4f(m_uRect, x0, y0, x1, y1);
    float e = w / 2 + 1;
    quad(std::min(x0, x1) - e, std::min(y0, y1) - e, std::max(x0, x1) + e, std::max(y0, y1) + e);
}

void Painter::drawTexture(unsigned tex, float x, float y, float w, float h, float alpha, float u1, float v1, bool nearest,
    bool repeat)
{
    if (alpha <= 0 || w <= 0 || h <= 0)
        return;
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glUniform1i(m_uMode, 1);
    glUniform1f(m_uAlpha, std::min(alpha, 1.f));
    quad(x, y, x + w, y + h, 0, 0, u1, v1);
}

void Painter::drawText(const Text& t, Position origin)
{
    if (t.text.empty() || t.color.a == 0)
        return;
    const float size = t.effectiveSize();
    ShapedTextPtr shaped = shapedTextFor(t.text, size, t.style);
    const TextMetrics& measured = shaped->metrics;
    float boxW = t.size().width, boxH = t.size().height;
    float x = origin.x, y = origin.y;
    if (t.alignment == TextAlign::Center)
        x += (boxW - measured.width) / 2;
    else if (t.alignment == TextAlign::Trailing)
        x += boxW - measured.width;
    if (boxH > measured.height)
        y += (boxH - measured.height) / 2;
    // Whole pixels and 1:1 glyph quads: glyphs arrive as rasterised.
    drawGlyphs(placeGlyphs(*shaped, size, m_scale), std::round(x * m_scale), std::round(y * m_scale), t.color);
}

void Painter::drawGlyphs(const std::vector<PlacedGlyph>& glyphs, float px, float py, Color color)
{
    if (glyphs.empty() || color.a == 0)
        return;
    const float a = color.a / 255.f;
    const float tint[4] = { color.r / 255.f * a, color.g / 255.f * a, color.b / 255.f * a, a };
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint64_t gen = m_atlas.generation();
        slots.clear();
        for (auto& g : glyphs)
            slots.push_back(m_atlas.slot(*g.font, g.id, g.px));
        if (m_atlas.generation() == gen)
            break;
    }
    m_atlas.flush();
    auto& v = m_glyphScratch;
    for (size_t page = 0; page < m_atlas.pageCount(); ++page) {
        v.clear();
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const auto& s = slots[i];
            if (s.page != int(page) || s.width <= 0)
                continue;
            const float* c = s.color ? white : tint;
            float x0 = px + float(glyphs[i].x + s.left), y0 = py + float(glyphs[i].y - s.top);
            float x1 = x0 + float(s.width), y1 = y0 + float(s.height);
            float u0 = float(s.x) * inv, v0 = float(s.y) * inv, u1 = float(s.x + s.width) * inv,
                  v1 = float(s.y + s.height) * inv;
            const float corners[6][4] = { { x0, y0, u0, v0 }, { x1, y0, u1, v0 }, { x0, y1, u0, v1 }, { x1, y0, u1, v0 },
                { x1, y1, u1, v1 }, { x0, y1, u0, v1 } };
            for (auto& k : corners)
                v.insert(v.end(), { k[0], k[1], k[2], k[3], c[0], c[1], c[2], c[3] });
        }
        if (v.empty())
            continue;
        glBindTexture(GL_TEXTURE_2D, m_atlas.pageTexture(int(page)));
        glUniform1i(m_uMode, 3);
        glEnableVertexAttribArray(m_aColor);
        glVertexAttribPointer(m_aPos, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v.data());
        glVertexAttribPointer(m_aUv, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v.data() + 2);
        glVertexAttribPointer(m_aColor, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), v.data() + 4);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(v.size() / 8));
        glDisableVertexAttribArray(m_aColor);
        ++m_drawCalls;
    }
}

void Painter::drawIcon(const Icon& icon, Position origin)
{
    auto cp = currentTheme()->icon(icon.name);
    if (!cp || icon.color.a == 0)
        return;
    float side = std::min(icon.size().width, icon.size().height);
    if (side <= 0)
        return;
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
    float py = std::round((origin.y + icon.size().height / 2) * m_scale - e.height / 2.f);
    drawTexture(e.texture, px, py, float(e.width), float(e.height), 1, e.u1(), e.v1(), true);
}

void Painter::drawImage(const Image& img, Position origin)
{
    const auto& pixels = img.image();
    if (!pixels || pixels->empty())
        return;
    auto& e = m_textures.forObject(const_cast<Image&>(img), img.generation(), *pixels, img.fillMode == ImageFill::Tile);
    float s = m_scale;
    float bx = origin.x * s, by = origin.y * s, bw = img.size().width * s, bh = img.size().height * s;
    float iw = float(pixels->width), ih = float(pixels->height);
    float alpha = 1 - img.translucency;
    switch (img.fillMode) {
    case ImageFill::Stretch:
        drawTexture(e.texture, bx, by, bw, bh, alpha, e.u1(), e.v1());
        break;
    case ImageFill::Contain: {
        float k = std::min(bw / iw, bh / ih);
        float w = iw * k, h = ih * k;
        drawTexture(e.texture, std::round(bx + (bw - w) / 2), std::round(by + (bh - h) / 2), w, h, alpha, e.u1(), e.v1());
        break;
    }
    case ImageFill::Original: {
        float w = iw * s, h = ih * s;
        drawTexture(e.texture, std::round(bx + (bw - w) / 2), std::round(by + (bh - h) / 2), w, h, alpha, e.u1(), e.v1(),
            s == 1);
        break;
    }
    case ImageFill::Tile:
        drawTexture(e.texture, bx, by, bw, bh, alpha, bw / (iw * s), bh / (ih * s), s == 1, true);
        break;
    }
}

void Painter::drawRaster(Raster& r, Position origin)
{
    float s = m_scale;
    int w = int(std::lround(r.size().width * s)), h = int(std::lround(r.size().height * s));
    if (w <= 0 || h <= 0)
        return;
    bool regenerated = false;
    const auto& px = r.pixelsFor(w, h, regenerated);
    if (!px || px->empty())
        return;
    auto& e = m_textures.forObject(r, r.generation(), *px);
    drawTexture(e.texture, std::round(origin.x * s), std::round(origin.y * s), float(w), float(h), 1 - r.translucency,
        e.u1(), e.v1(), px->width == w && px->height == h);
}

void Painter::releaseTextures()
{
    m_textures.clear();
    m_atlas.clear();
}

void Painter::pushClip(Rect r)
{
    float s = m_scale;
    PixelRect p { int(std::floor(r.x * s)), int(std::floor(r.y * s)), 0, 0 };
    p.width = int(std::ceil((r.x + r.width) * s)) - p.x;
    p.height = int(std::ceil((r.y + r.height) * s)) - p.y;
    if (!m_clips.empty())
        p = m_clips.back().intersect(p);
    m_clips.push_back(p);
    applyClip();
}

void Painter::popClip()
{
    m_clips.pop_back();
    applyClip();
}

void Painter::applyClip()
{
    if (m_clips.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    auto& c = m_clips.back();
    glEnable(GL_SCISSOR_TEST);
    glScissor(c.x, m_fbH - (c.y + c.height), std::max(c.width, 0), std::max(c.height, 0));
}

} // namespace toolkit
