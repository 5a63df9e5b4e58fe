#pragma once

#include <memory>
#include <unistd.h>

#include "internal/platform/MessageBoxes.h"
#include "toolkit/dialogs/MessageWindow.h"

// The message boxes of a windowless tool: a toolkit window per box while a
// display can be opened, standard error with the default answer otherwise.
namespace tools {

inline const char* iconName(platform::BoxIcon icon)
{
    switch (icon) {
    case platform::BoxIcon::Error:
        return "error";
    case platform::BoxIcon::Warning:
        return "warning";
    case platform::BoxIcon::Question:
        return "question";
    case platform::BoxIcon::Information:
        break;
    }
    return "info";
}

struct ToolMessageBoxes {
    toolkit::MessageWindows windows;
    std::unique_ptr<platform::MessageBoxes> boxes;

    ToolMessageBoxes(core::Clock& clock, const core::Environment& env)
        // An id of its own: the boxes never touch the main program's
        // preference folder, which the uninstaller may be removing.
        : windows("com.simultalk.tools", clock, env)
        , boxes(platform::desktopMessageBoxes(
              env,
              [this](const platform::MessageBox& b) {
                  return windows.show({ .title = b.title,
                      .text = b.text,
                      .icon = iconName(b.icon),
                      .yesNo = b.yesNo,
                      .defaultYes = b.defaultYes });
              },
              STDERR_FILENO))
    {
    }
};

} // namespace tools
