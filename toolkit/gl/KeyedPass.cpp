/*
 * Sets the alpha of an already painted region and leaves its colours alone. Without a key colour
 * the region simply becomes opaque through a masked clear. With one, the painted pixels are copied
 * into a texture and a quad is drawn over the region, whose shader compares the copy with the key
 * and writes alpha 0 on a match and 1 elsewhere. The program and the copy texture are made on
 * first need and kept until released.
 */
#include "toolkit/gl/KeyedPass.h"

#include <algorithm>
#include <string>

#include "toolkit/gl/GL.h"
#include "toolkit/gl/Shader.h"

namespace toolkit {

namespace {

// Positions in framebuffer pixels (top-left origin); the copy holds the
// region from its corner, rows bottom to top as GL reads them.
const char* kKeyedPassVertex = R"(#version 120
attribute vec2 a_pos;
uniform vec2 u_viewport;
uniform vec2 u_origin;
uniform vec2 u_texSize;
varying vec2 v_uv;
void main() {
    v_uv = vec2(a_pos.x - u_origin.x, u_viewport.y - a_pos.y - u_origin.y) / u_texSize;
    gl_Position = vec4(a_pos.x / u_viewport.x * 2.0 - 1.0, 1.0 - a_pos.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Exact match within half a step of 8 bits: the copy holds the painted bytes.
const char* kFragment = R"(#version 120
uniform sampler2D u_tex;
uniform vec3 u_key;
varying vec2 v_uv;
void main() {
    vec3 c = texture2D(u_tex, v_uv).rgb;
    bool keyed = all(lessThan(abs(c - u_key), vec3(0.5 / 255.0)));
    gl_FragColor = vec4(0.0, 0.0, 0.0, keyed ? 0.0 : 1.0);
}
)";

} // namespace

KeyedPass::~KeyedPass() = default;

// Binds a_pos to attribute 0, the index run() feeds its quad through.
void KeyedPass::ensureProgram()
{
    if (m_program)
        return;
    const ProgramSource source { kKeyedPassVertex, kFragment, { { 0, "a_pos" } }, "keyed pass" };
    m_program = m_programCache.loadOrLink({ &source, 1 }).front();
    m_uKey = glGetUniformLocation(m_program, "u_key");
    m_uTex = glGetUniformLocation(m_program, "u_tex");
    m_uViewport = glGetUniformLocation(m_program, "u_viewport");
    m_uOrigin = glGetUniformLocation(m_program, "u_origin");
    m_uTexSize = glGetUniformLocation(m_program, "u_texSize");
}

void KeyedPass::run(int fbWidth, int fbHeight, std::optional<Color> key, PixelRect region)
{
    region = region.intersect({ 0, 0, fbWidth, fbHeight });
    if (region.width <= 0 || region.height <= 0)
        return;
    // GL's rows run bottom to top.
    const int glY = fbHeight - (region.y + region.height);
    glViewport(0, 0, fbWidth, fbHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(region.x, glY, region.width, region.height);
    // From here only alpha is written, by the clear as well as by the quad. The mask must be
    // opened again on both ways out, or later painting would lose its colours.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    if (!key) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    ensureProgram();
    glActiveTexture(GL_TEXTURE0);
    if (!m_texture)
        glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The copy texture is per group of shared contexts and only grows; the
    // region goes to its corner.
    if (region.width > m_texW || region.height > m_texH) {
        // Each side grows separately, so neither shrinks: 800 x 100 followed by 300 x 400 gives
        // 800 x 400. Reallocating drops the old contents, which the copy below replaces anyway.
        m_texW = std::max(m_texW, region.width);
        m_texH = std::max(m_texH, region.height);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, m_texW, m_texH, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    // Must come before the draw: the shader cannot read the framebuffer it writes to, so it
    // samples this copy.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, region.x, glY, region.width, region.height);
    // The shader's alpha has to land as it is; blending would mix it with what is there.
    glDisable(GL_BLEND);
    glUseProgram(m_program);
    glUniform1i(m_uTex, 0);
    // Same scale as the sampled texels. For a key red of 255, a painted 254 is off by 1/255, twice
    // the shader's tolerance, and stays opaque.
    glUniform3f(m_uKey, key->r / 255.f, key->g / 255.f, key->b / 255.f);
    glUniform2f(m_uViewport, float(fbWidth), float(fbHeight));
    // The origin is in GL rows because the shader flips y first. With height 600 and a region at y
    // 100, 50 high, glY is 450: the top edge maps to row 600 - 100 - 450 = 50, the bottom edge to
    // 0.
    glUniform2f(m_uOrigin, float(region.x), float(glY));
    glUniform2f(m_uTexSize, float(m_texW), float(m_texH));
    // With a buffer bound, the pointer to `quad` would be taken as an offset into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const float x0 = float(region.x), y0 = float(region.y), x1 = float(region.x + region.width),
                y1 = float(region.y + region.height);
    const float quad[] = { x0, y0, x1, y0, x0, y1, x1, y1 };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Blending is left on whatever it was before, so callers get a fixed state back, not their
    // own.
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
}

// Needs a context of the owning group current. Zeroing the sizes matters as much as the names: it
// makes the next keyed run() allocate storage for its new texture.
void KeyedPass::release()
{
    if (m_texture)
        glDeleteTextures(1, &m_texture);
    if (m_program)
        glDeleteProgram(m_program);
    m_texture = 0;
    m_program = 0;
    m_texW = m_texH = 0;
}

} // namespace toolkit
