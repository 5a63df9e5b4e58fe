#pragma once

#include <string_view>

// File names of the installation on Linux: the Windows names without ".exe".
namespace install {

// The main program, whose presence marks a registered folder as installed.
inline constexpr std::string_view mainProgramName = "沐澜声AI同传翻译";
// The launcher older installations and updates leave beside it.
inline constexpr std::string_view legacyLauncherName = "simulTalk";
// The current update helper; its presence means the old release's files are
// no longer needed.
inline constexpr std::string_view updateHelperName = "沐澜声AI同传翻译_更新助手";
inline constexpr std::string_view oldUpdaterName = "simulTalk_updater";
inline constexpr std::string_view oldManualName = "用户手册.md";

// The version of this build, as the uninstall entry shows it.
inline constexpr std::string_view buildVersion = "1.1.17";

} // namespace install
