/*
 * Finds icon files on disk and turns them into toolkit resources, with the name of a theme icon as
 * the last resort. The loader searches its start folders through findIconFile and keeps each
 * outcome, a miss included, in one map under one lock. The fallback functions turn a null resource
 * into a stock name, and setButtonIcon applies whichever of the two a ButtonIcon holds.
 */
#include "internal/ui/look/IconResources.h"

#include <fstream>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

bool counts(const fs::path& p, bool mustRead)
{
    std::error_code ec;
    // The error-code overloads report a failed lookup as false instead of throwing. Folders are
    // ruled out because opening one as a stream succeeds on some systems.
    if (!fs::exists(p, ec) || fs::is_directory(p, ec))
        return false;
    if (!mustRead)
        return true;
    std::ifstream in(p, std::ios::binary);
    return bool(in);
}

} // namespace

std::optional<fs::path> findIconFile(const std::vector<fs::path>& startFolders, const std::vector<std::string>& candidates,
    bool mustRead)
{
    for (const auto& start : startFolders) {
        if (start.empty())
            continue;
        fs::path folder = start;
        // Step 0 is the start folder itself, so at most nine folders are tried. Nearness beats the
        // order of names: a translation.png found here wins over a translation.ico one parent up.
        for (int i = 0; i <= IconSearchParents; ++i) {
            for (const auto& name : candidates) {
                fs::path p = folder / IconFolder / name;
                if (counts(p, mustRead))
                    return p;
            }
            fs::path up = folder.parent_path();
            // A root is its own parent and a one-part relative path has an empty one; both end the
            // climb.
            if (up.empty() || up == folder)
                break;
            folder = up;
        }
    }
    return std::nullopt;
}

std::string gearNormalizedSvg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\" "
           "role=\"img\" aria-label=\"Gear emoji button icon\">"
           "<text x=\"64\" y=\"66\" font-size=\"118\" text-anchor=\"middle\" dominant-baseline=\"middle\" "
           "font-family=\"Segoe UI Emoji, Apple Color Emoji, Noto Color Emoji, sans-serif\" aria-hidden=\"true\">"
           "\u2699\uFE0F</text></svg>";
}

IconLoader::IconLoader()
{
    m_start.push_back(core::workingDir());
    if (auto d = core::programDir())
        m_start.push_back(*d);
}

IconLoader::IconLoader(std::vector<fs::path> startFolders)
    : m_start(std::move(startFolders))
{
}

toolkit::ResourcePtr IconLoader::load(const std::vector<std::string>& candidates)
{
    std::string key;
    for (auto& c : candidates)
        key += c + '\n';
    // Held through the search and the read, so two threads asking for the same icon load it once.
    // The mutex is not recursive: a caller of load must not hold it.
    std::lock_guard lk(m_mu);
    if (auto it = m_loaded.find(key); it != m_loaded.end())
        return it->second;
    toolkit::ResourcePtr res;
    // The first file that opens settles the search: if no resource can be made from it, later
    // candidates are not tried and null is cached.
    if (auto p = findIconFile(m_start, candidates, true))
        if (auto r = toolkit::loadResourceFromPath(*p))
            res = *r;
    m_loaded[key] = res;
    return res;
}

toolkit::ResourcePtr IconLoader::loadAppIconResource() { return load({ "translation.ico", "translation.png" }); }

toolkit::ResourcePtr IconLoader::loadGearButtonIconResource()
{
    // Keys built in load end in a line break, so this one cannot collide with them.
    const std::string key = "\x01gear";
    std::lock_guard lk(m_mu);
    if (auto it = m_loaded.find(key); it != m_loaded.end())
        return it->second;
    toolkit::ResourcePtr res;
    // Readability is not asked for, so an unreadable gear.svg ends the search instead of giving
    // way to a farther copy; settingsIconWithFallback then tries emoji_settings.svg.
    if (auto p = findIconFile(m_start, { "gear.svg" }, false)) {
        auto bytes = core::readFile(*p);
        if (bytes && !bytes->empty()) {
            // The lower-cased copy serves only this test, which thus catches upper-case tags too;
            // the bytes are passed on unchanged.
            if (core::toLower(*bytes).find("<text") != std::string::npos)
                res = toolkit::makeResource(std::string(GearNormalizedName), gearNormalizedSvg());
            else
                res = toolkit::makeResource("gear.svg", std::move(*bytes));
        }
    }
    m_loaded[key] = res;
    return res;
}

toolkit::ResourcePtr IconLoader::loadHotwordIconResource() { return load({ "hotword_fire.svg" }); }

toolkit::ResourcePtr IconLoader::loadEmojiButtonIconResource(std::string_view fileName)
{
    std::string name(core::trimSpace(fileName));
    if (name.empty())
        return nullptr;
    return load({ name });
}

ButtonIcon buttonIconWithFallback(std::string_view fileName, std::string_view stock, IconLoader& loader)
{
    if (auto r = loader.loadEmojiButtonIconResource(fileName))
        return { r, {} };
    return { nullptr, std::string(stock) };
}

ButtonIcon settingsIconWithFallback(std::string_view stock, IconLoader& loader)
{
    if (auto r = loader.loadGearButtonIconResource())
        return { r, {} };
    return buttonIconWithFallback("emoji_settings.svg", stock, loader);
}

ButtonIcon hotwordIconWithFallback(IconLoader& loader)
{
    if (auto r = loader.loadHotwordIconResource())
        return { r, {} };
    return { nullptr, "warning" };
}

void setButtonIcon(toolkit::Button& button, const ButtonIcon& icon)
{
    if (icon.resource)
        button.setIconResource(icon.resource);
    else
        button.setIcon(icon.stock);
}

std::shared_ptr<toolkit::Button> newIconButton(std::string text, const ButtonIcon& icon, std::function<void()> onTapped)
{
    auto b = toolkit::Button::make(std::move(text), std::move(onTapped));
    setButtonIcon(*b, icon);
    return b;
}

} // namespace ui
