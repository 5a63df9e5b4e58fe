#include "toolkit/gl/KeyedPass.h"

#include <string>

#include "toolkit/gl/GL.h"
#include "toolkit/gl/Shader.h"

namespace toolkit {

namespace {

const char* kVertex = R"(#version 120
attribute vec2 a_pos;
varying vec2 v_uv;
void main() {
    v_uv = a_pos * 0.5 + 0.5;
    gl_Position = vec4(a_pos, 0.0, 1.0);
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

void KeyedPass::ensureProgram()
{
    if (m_program)
        return;
    m_program = linkProgram(kVertex, kFragment, { { 0, "a_pos" } }, "keyed pass");
    m_uKey = glGetUniformLocation(m_program, "u_key");
    m_uTex = glGetUniformLocation(m_program, "u_tex");
}

void KeyedPass::run(int fbWidth, int fbHeight, std::optional<Color> key)
{
    if (fbWidth <= 0 || fbHeight <= 0)
        return;
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, fbWidth, fbHeight);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    if (!key) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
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
    // The copy texture is per group of shared contexts; a larger window grows it.
    if (fbWidth != m_texW || fbHeight != m_texH) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, fbWidth, fbHeight, 0);
        m_texW = fbWidth;
        m_texH = fbHeight;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, fbWidth, fbHeight);
    }
    glDisable(GL_BLEND);
    glUseProgram(m_program);
    glUniform1i(m_uTex, 0);
    glUniform3f(m_uKey, key->r / 255.f, key->g / 255.f, key->b / 255.f);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    static const float kQuad[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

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
