#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Container.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Label.h"

namespace toolkit {
class Application;
class Window;
}

namespace ui {

class SingleWindowManager;

// The content of "单窗口模式设置": the row order with "上移" and "下移" per
// line, and the transparent-background check. UI thread.
class SingleWindowSettingsPanel {
public:
    explicit SingleWindowSettingsPanel(SingleWindowManager& mgr);

    toolkit::ObjectPtr content() const { return m_content; }

    struct Line {
        std::shared_ptr<toolkit::Label> label;
        std::shared_ptr<toolkit::Button> up, down;
    };
    const std::vector<Line>& lines() const { return m_lines; }
    const std::shared_ptr<toolkit::Check>& transparent() const { return m_transparent; }

private:
    void rebuildList();
    void swap(std::size_t a, std::size_t b);

    SingleWindowManager& m_mgr;
    std::shared_ptr<toolkit::Container> m_list;
    std::vector<Line> m_lines;
    std::shared_ptr<toolkit::Check> m_transparent;
    toolkit::ObjectPtr m_content;
};

// Builds the dialog (420 × 520) without showing it; the caller shows it
// through its toggle window manager, which also places it over `parent`.
std::shared_ptr<toolkit::Window> showSingleWindowSettings(toolkit::Application& app, toolkit::Window* parent,
    SingleWindowManager& mgr);

} // namespace ui
