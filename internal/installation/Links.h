#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"

// The program's links are freedesktop desktop entries: a menu or desktop
// shows the file's name, starts Exec in Path and shows Icon.
namespace installation {

namespace fs = std::filesystem;

// `path` as one argument of an Exec line: double-quoted, with '"', '`', '$'
// and '\' escaped inside the quotes, then '\' escaped again as the file's
// string values need, and '%' doubled. Control characters cannot be quoted;
// the caller refuses them.
std::string desktopExecArgument(std::string_view path);

// The icon a link to `target` shows: the installed program icon beside it
// (assets/app_icon/translation.png, .svg or .ico), or "" when there is none.
fs::path installedIcon(const fs::path& target);

// The product's icon in the user's icon theme, by its name.
inline constexpr std::string_view themeIconName = "com.simultalk";
// The user's hicolor icon theme: $XDG_DATA_HOME/icons/hicolor.
core::Result<fs::path> userIconTheme(const core::Environment& env);
// Copies the icon an installation in `folder` carries for the theme
// (assets/app_icon/hicolor/<size>/apps/com.simultalk.png or .svg) into the
// user's hicolor theme, each file written whole; its folders are made
// (0755) and those that were missing are added to `made`. Whether there was
// one to copy.
core::Result<bool> installThemeIcon(const fs::path& folder, const core::Environment& env,
    std::vector<fs::path>& made);
// Removes the product's icon from the user's hicolor theme; the files it
// removed.
std::vector<fs::path> removeThemeIcon(const core::Environment& env);

// Writes the desktop entry `link` (its file name less ".desktop" is the name
// shown) starting `target` in `workingDir`, described by `description`,
// showing `icon` (an icon theme's name; empty: installedIcon(target)):
// mode 0755, as desktops launch only executable entries, written to a
// temporary file and renamed into place. The link's folder and its parents
// are made first (0755); that failure is returned unchanged.
core::Result<> CreateShortcut(const fs::path& link, const fs::path& target, const fs::path& workingDir,
    std::string_view description, std::string_view icon = {});

} // namespace installation
