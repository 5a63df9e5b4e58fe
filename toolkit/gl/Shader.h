#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {

// The sources of one shader program and the locations its attributes are
// bound to.
struct ProgramSource {
    const char* vertex = nullptr;
    const char* fragment = nullptr;
    std::vector<std::pair<unsigned, const char*>> attributes;
    const char* what = "";
};

// Compiles and links a GLSL 1.20 program from its two stages, binding each
// named attribute to its location first. Failures are logged with `what`
// and give a program that draws nothing, so a broken driver never stops
// the frame. `retrievable`: its binary will be read back (only where the
// driver gives program binaries).
unsigned linkProgram(const ProgramSource& source, bool retrievable = false);

} // namespace toolkit
