#pragma once

#include <functional>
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

// What the window "语言字幕样式配置" is given. The global size and lines are
// read each time they are needed.
struct LangStyleWindowHooks {
    LangStyleOverrides* overrides = nullptr;
    std::function<float()> globalSize;
    std::function<int()> globalLines;
    // The speaker's language, then every language with a display.
    std::function<std::vector<std::string>()> languages;
    // Re-applies the subtitle style (coalesced).
    std::function<void()> onChanged;
    // Puts a text on the status line (through a UI task).
    std::function<void(const std::string&)> status;
    std::function<std::string(const std::string&)> currentFont;
    std::function<void(const std::string&, const std::string&)> setFont;
    std::function<std::vector<std::string>()> fontOptions;
};

// A two-column grid of a caption and its control, as the settings windows
// lay out their rows.
std::shared_ptr<toolkit::Container> newTwoColumnRow(std::shared_ptr<toolkit::CanvasObject> caption,
    std::shared_ptr<toolkit::CanvasObject> control);

// The window, 640 × 520, not shown yet. UI thread.
std::shared_ptr<toolkit::Window> createLangStyleConfigWindow(toolkit::Application& app, LangStyleWindowHooks hooks);

} // namespace ui
