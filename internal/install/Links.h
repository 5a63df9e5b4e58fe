#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/core/Result.h"

// The program's links are freedesktop desktop entries: a menu or desktop
// shows the file's name, starts Exec in Path and shows Icon.
namespace install {

namespace fs = std::filesystem;

// `path` as one argument of an Exec line: double-quoted, with '"', '`', '$'
// and '\' escaped inside the quotes, then '\' escaped again as the file's
// string values need, and '%' doubled. Control characters cannot be quoted;
// the caller refuses them.
std::string desktopExecArgument(std::string_view path);

// The icon a link to `target` shows: the installed program icon beside it
// (assets/app_icon/translation.png, .svg or .ico), or "" when there is none.
fs::path installedIcon(const fs::path& target);

// Writes the desktop entry `link` (its file name less ".desktop" is the name
// shown) starting `target` in `workingDir`, described by `description`:
// mode 0755, as desktops launch only executable entries, written to a
// temporary file and renamed into place. The link's folder and its parents
// are made first (0755); that failure is returned unchanged.
core::Result<> CreateShortcut(const fs::path& link, const fs::path& target, const fs::path& workingDir,
    std::string_view description);

} // namespace install
