#pragma once

// OpenGL 2.1 only (GLSL 1.20): tests run with MESA_GL_VERSION_OVERRIDE=2.1,
// so a newer call fails there. Entry points link directly against libGL.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>
