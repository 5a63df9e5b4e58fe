/*
 * Builds the settings window for the single-window mode: a list of rows that can be moved up or
 * down, and a check for the background's transparency. The manager holds the order and the flag;
 * the panel reads them, writes each change straight back and redraws the list from the manager
 * instead of editing it in place. rebuildList runs at construction and after each swap, so labels,
 * button states and captured indices match the stored order.
 */
#include "internal/ui/display/SingleWindowSettings.h"

#include "internal/core/Format.h"
#include "internal/ui/display/SingleWindow.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Separator.h"

namespace ui {

SingleWindowSettingsPanel::SingleWindowSettingsPanel(SingleWindowManager& mgr)
    : m_mgr(mgr)
{
    auto title = toolkit::Label::make("单窗口模式设置");
    toolkit::TextStyle bold;
    bold.bold = true;
    title->setStyle(bold);
    title->setAlignment(toolkit::TextAlign::Center);

    // Kept as a member because rebuildList replaces its objects while the scroll and the window
    // around it stay the same.
    m_list = std::make_shared<toolkit::Container>(std::make_shared<toolkit::VBoxLayout>());
    auto scroll = toolkit::Scroll::make(m_list);
    scroll->setMinSize({ 0, 280 });

    m_transparent = toolkit::Check::make("窗口背景透明");
    // Set before the handler is attached, so showing the stored value does not write it back.
    m_transparent->setChecked(m_mgr.TransparentBackground());
    m_transparent->setChangeHandler([this](bool on) { m_mgr.SetTransparentBackground(on); });

    m_content = toolkit::makeContainer(std::make_shared<toolkit::VBoxLayout>(), title, toolkit::Separator::make(),
        scroll, toolkit::Separator::make(), m_transparent);
    rebuildList();
}

// Works on a copy of the order. An index outside it is ignored: with 3 rows, swap(2, 3) returns
// without writing or rebuilding.
void SingleWindowSettingsPanel::swap(std::size_t a, std::size_t b)
{
    auto order = m_mgr.Order();
    if (a >= order.size() || b >= order.size())
        return;
    std::swap(order[a], order[b]);
    m_mgr.SetOrder(std::move(order));
    rebuildList();
}

void SingleWindowSettingsPanel::rebuildList()
{
    auto order = m_mgr.Order();
    m_lines.clear();
    std::vector<toolkit::ObjectPtr> objects { toolkit::Label::make("行顺序（从上到下 = 窗口里第一行到最后一行）"),
        toolkit::Separator::make() };
    for (std::size_t i = 0; i < order.size(); ++i) {
        Line line;
        line.label = toolkit::Label::make(core::sprintf("第 %d 行：%s", int(i + 1), m_mgr.displayLabel(order[i])));
        // The handlers capture the position, not the row's identity, so they hold only for the
        // order they were built from; this is why a swap rebuilds all rows.
        line.up = toolkit::Button::make("上移", [this, i] {
            if (i > 0)
                swap(i - 1, i);
        });
        line.down = toolkit::Button::make("下移", [this, i] { swap(i, i + 1); });
        // With 3 rows, row 0 cannot go up and row 2 cannot go down (2 + 1 == 3); a single row has
        // both buttons disabled.
        if (i == 0)
            line.up->disable();
        if (i + 1 == order.size())
            line.down->disable();
        objects.push_back(toolkit::newBorder(nullptr, nullptr, nullptr,
            toolkit::makeContainer(std::make_shared<toolkit::HBoxLayout>(), line.up, line.down), { line.label }));
        m_lines.push_back(std::move(line));
    }
    m_list->setObjects(std::move(objects));
    m_list->refresh();
}

std::shared_ptr<toolkit::Window> showSingleWindowSettings(toolkit::Application& app, toolkit::Window*,
    SingleWindowManager& mgr)
{
    auto win = app.newWindow("单窗口模式设置");
    auto panel = std::make_shared<SingleWindowSettingsPanel>(mgr);
    // The window keeps the panel alive through its content's holder.
    auto holder = toolkit::makeContainer(std::make_shared<toolkit::StackLayout>(), panel->content());
    // The capture matters, not the empty body: the panel's handlers use a raw this, so the panel
    // has to live while they can be tapped.
    win->setOnClosed([panel] { });
    win->setContent(holder);
    win->setPadded(true);
    win->resize({ 420, 520 });
    return win;
}

} // namespace ui
