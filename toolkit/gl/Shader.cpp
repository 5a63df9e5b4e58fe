/*
 * Builds a GL program from two sources: compile() makes each stage, and linkProgram() attaches
 * both, sets what must be known before linking, and links. A failed stage is logged and still
 * attached, so the link fails and is logged too.
 */
#include "toolkit/gl/Shader.h"

#include <string>

#include "internal/core/Error.h"
#include "toolkit/Log.h"
#include "toolkit/gl/GL.h"

namespace toolkit {

namespace {

GLuint compile(GLenum type, const char* src, std::string_view what)
{
    GLuint s = glCreateShader(type);
    // A null length array makes GL read `src` up to its NUL.
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        logError(std::string(what) + ": shader compile failed", core::Error(log));
    }
    return s;
}

} // namespace

unsigned linkProgram(const ProgramSource& source, bool retrievable)
{
    const std::string_view what = source.what;
    GLuint vs = compile(GL_VERTEX_SHADER, source.vertex, what), fs = compile(GL_FRAGMENT_SHADER, source.fragment, what);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    for (const auto& [location, name] : source.attributes)
        glBindAttribLocation(program, location, name);
    // Like the attribute locations, the hint takes effect at the next link, so it must be set
    // before it.
    if (retrievable)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        logError(std::string(what) + ": shader link failed", core::Error(log));
    }
    // GL only marks attached shaders for deletion; they go when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

} // namespace toolkit
