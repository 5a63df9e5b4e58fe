#pragma once

#include <string_view>

namespace ui {

// The application's id: the toolkit application and the folders of the
// user's own settings ($XDG_CONFIG_HOME/com.simultalk) carry it.
inline constexpr std::string_view AppID = "com.simultalk";

} // namespace ui
