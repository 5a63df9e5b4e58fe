/*
 * Finds the toolkit's font files on disk and picks one for a text style. A style is turned into a
 * file name by builtinFont(), and findFontFile() passes the name to the thread's UiContext. The
 * folder search itself is searchFontFile(), which reads through the caller's FontFiles.
 */
#include "toolkit/text/BuiltinFonts.h"

#include "internal/core/Files.h"
#include "toolkit/UiContext.h"
#include "toolkit/text/FontFiles.h"

namespace toolkit {

namespace {

std::vector<std::filesystem::path> fontDirs()
{
    // Order is priority: a font beside the program wins over the working folder's, and both win
    // over the system's.
    std::vector<std::filesystem::path> dirs;
    if (auto d = core::programDir())
        dirs.push_back(*d / "assets" / "fonts");
    dirs.push_back(core::workingDir() / "assets" / "fonts");
    dirs.push_back("/usr/share/fonts/truetype/noto");
    dirs.push_back("/usr/share/fonts/opentype/noto");
    dirs.push_back("/usr/share/fonts/truetype/dejavu");
    dirs.push_back("/usr/share/fonts/truetype/material-design-icons-iconfont");
    return dirs;
}

} // namespace

ResourcePtr detail::searchFontFile(FontFiles& files, std::string_view fileName)
{
    for (auto& dir : fontDirs()) {
        std::error_code ec;
        auto p = dir / fileName;
        // With an error code given, a missing or unreadable folder counts as not found instead of
        // throwing.
        if (!std::filesystem::is_regular_file(p, ec))
            continue;
        // A file that fails to open does not end the search; the next folder may hold a usable
        // copy.
        if (auto r = files.open(p))
            return *r;
    }
    return nullptr;
}

ResourcePtr findFontFile(std::string_view fileName) { return currentUiContext().builtinFontFile(fileName); }

ResourcePtr builtinFont(const TextStyle& s)
{
    // The first match wins, so bold monospace text gets the plain DejaVuSansMono file.
    if (s.monospace)
        return findFontFile("DejaVuSansMono.ttf");
    if (s.bold)
        return findFontFile(s.italic ? "NotoSans-BoldItalic.ttf" : "NotoSans-Bold.ttf");
    if (s.italic)
        return findFontFile("NotoSans-Italic.ttf");
    if (s.symbol)
        return findFontFile("DejaVuSans.ttf");
    return findFontFile("NotoSans-Regular.ttf");
}

ResourcePtr builtinEmojiFont() { return findFontFile("NotoColorEmoji.ttf"); }

ResourcePtr iconFont() { return findFontFile("MaterialIcons-Regular.ttf"); }

} // namespace toolkit
