#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Resource.h"
#include "toolkit/widget/Button.h"

namespace ui {

// The program's icons are files in assets/app_icon, looked for near the
// working folder and near the program; a missing one falls back to a stock
// theme icon.

inline constexpr std::string_view IconFolder = "assets/app_icon";
// How many parents of a start folder are searched after the folder itself.
inline constexpr int IconSearchParents = 8;

// The first candidate found under <folder>/assets/app_icon, trying each
// start folder and then up to eight of its parents (stopping at the root),
// candidates in order within each folder. A candidate counts when it exists,
// is not a folder, and (with `mustRead`) can be opened for reading.
std::optional<std::filesystem::path> findIconFile(const std::vector<std::filesystem::path>& startFolders,
    const std::vector<std::string>& candidates, bool mustRead);

// The gear drawn by a text glyph is replaced by this built-in image.
inline constexpr std::string_view GearNormalizedName = "gear-normalized.svg";
std::string gearNormalizedSvg();

// Loads the icons from a set of start folders (by default the working
// folder, then the program's folder; a folder that cannot be determined is
// skipped). Each file is looked for once; a missing one is remembered as
// missing for the loader's life. The shell owns the program's one and
// passes it to whatever shows an icon; any thread may use it.
class IconLoader {
public:
    IconLoader();
    explicit IconLoader(std::vector<std::filesystem::path> startFolders);

    // translation.ico, else translation.png.
    toolkit::ResourcePtr loadAppIconResource();
    // gear.svg; an empty or unreadable file gives none, a gear drawn with a
    // text element gives the built-in replacement.
    toolkit::ResourcePtr loadGearButtonIconResource();
    toolkit::ResourcePtr loadHotwordIconResource();
    // Any file of the icon folder (the name trimmed; empty gives none).
    toolkit::ResourcePtr loadEmojiButtonIconResource(std::string_view fileName);

private:
    toolkit::ResourcePtr load(const std::vector<std::string>& candidates);
    std::vector<std::filesystem::path> m_start;
    std::mutex m_mu;
    std::map<std::string, toolkit::ResourcePtr> m_loaded;
};

// An icon for a button: a loaded file, or else a stock theme icon.
struct ButtonIcon {
    toolkit::ResourcePtr resource;
    std::string stock;
    bool fromFile() const { return resource != nullptr; }
};

// The file's icon, else the stock icon.
ButtonIcon buttonIconWithFallback(std::string_view fileName, std::string_view stock, IconLoader& loader);
// gear.svg, else emoji_settings.svg, else the stock settings icon.
ButtonIcon settingsIconWithFallback(std::string_view stock, IconLoader& loader);
// hotword_fire.svg, else the stock warning icon.
ButtonIcon hotwordIconWithFallback(IconLoader& loader);

// The loader given, else one of the caller's own with the default start
// folders (made on first use; UI objects built without a shell keep one).
class IconSource {
public:
    explicit IconSource(IconLoader* given = nullptr)
        : m_given(given)
    {
    }
    IconLoader& operator*()
    {
        if (m_given)
            return *m_given;
        if (!m_own)
            m_own = std::make_unique<IconLoader>();
        return *m_own;
    }

private:
    IconLoader* m_given;
    std::unique_ptr<IconLoader> m_own;
};

// A button showing the icon and the caption.
std::shared_ptr<toolkit::Button> newIconButton(std::string text, const ButtonIcon& icon, std::function<void()> onTapped = {});
void setButtonIcon(toolkit::Button& button, const ButtonIcon& icon);

} // namespace ui
