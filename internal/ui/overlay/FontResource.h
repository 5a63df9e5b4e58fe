#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/Resource.h"

namespace toolkit {
class FontFiles;
}

namespace ui {

// A font file's bytes (mapped, and shared with every other user of the file). Collections (.ttc) may name one of their faces
// with a "#N" suffix on the path ("NotoSansCJK-Bold.ttc#2"); without one the
// first face is used.
struct FontResource {
    std::string name;        // the file name (with the face suffix, if any)
    std::string path;        // the path as given, face suffix included
    std::string file;        // the file on disk
    int faceIndex = 0;
    toolkit::ResourcePtr data;
};
using FontResourcePtr = std::shared_ptr<const FontResource>;

struct FontFileRef {
    std::string file;
    int faceIndex = 0;
};
// Splits a "#N" face suffix off a collection path; other paths come back whole.
FontFileRef splitFontPath(std::string_view path);

// A blank path gives none; a read failure gives none. The bytes stay with the
// resource, so a file deleted later stays usable by whoever holds it (the
// overlay engine keeps what it loaded by path). With `files` (the
// application's font files) a file already open is not opened again.
FontResourcePtr loadFontResource(std::string_view path, toolkit::FontFiles* files = nullptr);

// A resource from bytes already in memory (tests, generated fonts).
FontResourcePtr makeFontResource(std::string name, std::string data, int faceIndex = 0);

} // namespace ui
