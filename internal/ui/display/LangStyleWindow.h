#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ui/display/LangStyleOverrides.h"

namespace toolkit {
class Application;
class Window;
class Container;
class CanvasObject;
}

namespace ui {

// What the window "语言字幕样式配置" reads and changes of the subtitle look.
// The global size and lines are read each time they are needed. UI thread.
class LangStylePort {
public:
    virtual ~LangStylePort() = default;
    virtual float globalSize() const = 0;
    virtual int globalLines() const = 0;
    // The speaker's language, then every language with a display.
    virtual std::vector<std::string> languages() const = 0;
    // Re-applies the subtitle style (coalesced).
    virtual void styleChanged() = 0;
    // Puts a text on the status line (through a UI task).
    virtual void status(const std::string& text) = 0;
    virtual std::string currentFont(const std::string& language) const = 0;
    virtual void setFont(const std::string& language, const std::string& label) = 0;
    virtual std::vector<std::string> fontOptions() const = 0;
};

struct LangStyleWindowParts {
    LangStyleOverrides* overrides = nullptr;
    std::shared_ptr<LangStylePort> look; // required
};

// A two-column grid of a caption and its control, as the settings windows
// lay out their rows.
std::shared_ptr<toolkit::Container> newTwoColumnRow(std::shared_ptr<toolkit::CanvasObject> caption,
    std::shared_ptr<toolkit::CanvasObject> control);

// The window, 640 × 520, not shown yet. UI thread.
std::shared_ptr<toolkit::Window> createLangStyleConfigWindow(toolkit::Application& app, LangStyleWindowParts parts);

} // namespace ui
