#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/core/Environment.h"

// Blocking message boxes of the windowless tools: one question or notice at
// a time, answered Yes (or OK) or No. With a display the box is a toolkit
// dialog in a small window of its own; without one it is written to the
// standard error stream and answered with its default.
namespace platform {

enum class BoxIcon { Error, Warning, Information, Question };

struct MessageBox {
    std::string title;
    std::string text;
    BoxIcon icon = BoxIcon::Information;
    bool yesNo = false;     // Yes and No; otherwise one OK button
    bool defaultYes = true; // the answer of Return, and of a box nobody sees
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // True for Yes and for the OK of a notice.
    virtual bool show(const MessageBox& box) = 0;
};

// Writes the title and text as one line to `fd` and answers the default.
std::unique_ptr<MessageBoxes> streamMessageBoxes(int fd);

// Shows a box in a window; nullopt when it could not (no display, no
// OpenGL). The programs pass the toolkit's.
using WindowedBox = std::function<std::optional<bool>(const MessageBox&)>;

// The window when `env` names a display (DISPLAY or WAYLAND_DISPLAY) and it
// can be shown, else the stream `fd`.
std::unique_ptr<MessageBoxes> desktopMessageBoxes(const core::Environment& env, WindowedBox windowed, int fd);

} // namespace platform
