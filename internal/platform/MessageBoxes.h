#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/core/Environment.h"

// Blocking message boxes of the windowless tools: one question or notice at
// a time, answered Yes (or OK) or No. With a display the box is a toolkit
// dialog in a small window of its own; without one it is written to the
// standard error stream, and a question there is answered No: nobody said
// Yes.
namespace platform {

enum class BoxIcon { Error, Warning, Information, Question };

struct MessageBox {
    std::string title;
    std::string text;
    BoxIcon icon = BoxIcon::Information;
    bool yesNo = false;     // Yes and No; otherwise one OK button
    bool defaultYes = true; // the answer of Return in a window
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // True for Yes and for the OK of a notice. A question nobody could be
    // asked is answered No, whatever its default.
    virtual bool show(const MessageBox& box) = 0;
    // The same, but nullopt for a question nobody could be asked, so the
    // caller can say how else to answer it.
    virtual std::optional<bool> ask(const MessageBox& box) { return show(box); }
};

// Writes the title and text as one line to `fd`; a notice is answered OK,
// a question nobody sees No (ask: nullopt).
std::unique_ptr<MessageBoxes> streamMessageBoxes(int fd);

// Shows a box in a window; nullopt when it could not (no display, no
// OpenGL). The programs pass the toolkit's.
using WindowedBox = std::function<std::optional<bool>(const MessageBox&)>;

// Whether `env` names a display (DISPLAY or WAYLAND_DISPLAY).
bool namesDisplay(const core::Environment& env);

// The window when `env` names a display and it can be shown, else the
// stream `fd`.
std::unique_ptr<MessageBoxes> desktopMessageBoxes(const core::Environment& env, WindowedBox windowed, int fd);

} // namespace platform
