#include "toolkit/text/BuiltinFonts.h"

#include <mutex>
#include <unordered_map>

#include "internal/core/Files.h"

namespace toolkit {

namespace {

std::vector<std::filesystem::path> fontDirs()
{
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

std::mutex g_mu;
std::unordered_map<std::string, ResourcePtr> g_loaded;

} // namespace

ResourcePtr findFontFile(std::string_view fileName)
{
    std::lock_guard lk(g_mu);
    if (auto it = g_loaded.find(std::string(fileName)); it != g_loaded.end())
        return it->second;
    ResourcePtr found;
    for (auto& dir : fontDirs()) {
        std::error_code ec;
        auto p = dir / fileName;
        if (!std::filesystem::is_regular_file(p, ec))
            continue;
        if (auto r = loadResourceFromPath(p)) {
            found = *r;
            break;
        }
    }
    g_loaded[std::string(fileName)] = found;
    return found;
}

ResourcePtr builtinFont(const TextStyle& s)
{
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
