#include "internal/ui/overlay/FontResource.h"

#include <charconv>
#include <filesystem>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "toolkit/text/FontFiles.h"

namespace ui {

namespace {

bool isCollectionFile(std::string_view file)
{
    std::string ext = core::toLowerAscii(std::filesystem::path(file).extension().string());
    return ext == ".ttc" || ext == ".otc";
}

} // namespace

FontFileRef splitFontPath(std::string_view path)
{
    auto hash = path.rfind('#');
    if (hash != std::string_view::npos && hash + 1 < path.size()) {
        std::string_view digits = path.substr(hash + 1);
        int index = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (ec == std::errc() && end == digits.data() + digits.size() && index >= 0
            && isCollectionFile(path.substr(0, hash)))
            return { std::string(path.substr(0, hash)), index };
    }
    return { std::string(path), 0 };
}

FontResourcePtr loadFontResource(std::string_view rawPath, toolkit::FontFiles* files)
{
    std::string path(core::trimSpace(rawPath));
    if (path.empty())
        return nullptr;
    FontFileRef ref = splitFontPath(path);
    auto data = files ? files->open(ref.file) : toolkit::loadResourceFromPath(ref.file);
    if (!data)
        return nullptr;
    auto res = std::make_shared<FontResource>();
    res->path = path;
    res->file = ref.file;
    res->faceIndex = ref.faceIndex;
    res->name = std::filesystem::path(path).filename().string();
    res->data = std::move(*data);
    return res;
}

FontResourcePtr makeFontResource(std::string name, std::string data, int faceIndex)
{
    auto res = std::make_shared<FontResource>();
    res->name = name;
    res->path = "mem:" + name;
    res->faceIndex = faceIndex;
    res->data = toolkit::makeResource(std::move(name), std::move(data));
    return res;
}

} // namespace ui
