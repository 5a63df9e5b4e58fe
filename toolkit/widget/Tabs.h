#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/widget/Widget.h"

namespace toolkit {

class Button;

struct TabItem {
    std::string title;
    ObjectPtr content;
};

// Pages under a row of tab headers; one page shows at a time. The widget is
// as large as its largest page, so switching never resizes the window.
class Tabs : public Widget {
public:
    explicit Tabs(std::vector<TabItem> items = {});
    static std::shared_ptr<Tabs> make(std::vector<TabItem> items) { return std::make_shared<Tabs>(std::move(items)); }

    const std::vector<TabItem>& items() const { return m_items; }
    void append(TabItem item);
    int selectedIndex() const { return m_selected; }
    // Shows a page and runs the handler (nothing for an index out of range or
    // the page already shown).
    void select(int index);
    void setOnSelected(std::function<void(int)> fn) { m_onSelected = std::move(fn); }
    // The header of tab i (for tests and focus).
    std::shared_ptr<Button> header(int i) const;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::vector<TabItem> m_items;
    int m_selected = 0;
    std::function<void(int)> m_onSelected;
};

} // namespace toolkit
