#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

namespace toolkit {

// Compiles and links a GLSL 1.20 program from its two stages, binding each
// named attribute to its location first. Failures are logged with `what`
// and give a program that draws nothing, so a broken driver never stops
// the frame.
unsigned linkProgram(const char* vertex, const char* fragment,
    std::initializer_list<std::pair<unsigned, const char*>> attributes, std::string_view what);

} // namespace toolkit
