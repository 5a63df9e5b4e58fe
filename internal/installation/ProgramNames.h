#pragma once

#include <string_view>

// File names of the installation on Linux: the Windows names without ".exe".
namespace installation {

// The product's name: its install folder, menu folder and links are named so.
inline constexpr std::string_view productName = "沐澜声AI同传翻译";

// The main program, whose presence marks a registered folder as installed.
inline constexpr std::string_view mainProgramName = "沐澜声AI同传翻译";
// The launcher older installations and updates leave beside it.
inline constexpr std::string_view legacyLauncherName = "simulTalk";
// The current update helper; its presence means the old release's files are
// no longer needed.
inline constexpr std::string_view updateHelperName = "沐澜声AI同传翻译_更新助手";
inline constexpr std::string_view oldUpdaterName = "simulTalk_updater";
inline constexpr std::string_view uninstallerName = "卸载沐澜声AI同传翻译";
inline constexpr std::string_view oldManualName = "用户手册.md";

// The links are desktop entries: "<name>.desktop".
inline constexpr std::string_view linkSuffix = ".desktop";
// What the program's links say of it.
inline constexpr std::string_view productDescription = "沐澜声AI同传翻译 - 实时语音识别与多语言同传翻译";

// The version of this build, as the uninstall entry shows it and the
// program reports it to the web service.
inline constexpr std::string_view buildVersion = "1.1.17";

} // namespace installation
