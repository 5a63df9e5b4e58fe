#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"

// Small widgets of the meeting AI console. UI thread.
namespace ui {

// A list as tall as its rows up to a maximum (it scrolls beyond), with a
// grey text in its place while it has no rows.
class CompactList {
public:
    // `rowTemplate` is a row as the list's create function makes it; its
    // minimum height sets the height of one row.
    static CompactList newCompactList(std::shared_ptr<toolkit::List> list, const toolkit::ObjectPtr& rowTemplate,
        std::string emptyText, int maxRows);

    void setRows(int n);

    const std::shared_ptr<toolkit::Container>& root() const { return m_root; }
    const std::shared_ptr<toolkit::List>& list() const { return m_list; }
    const std::shared_ptr<toolkit::Label>& empty() const { return m_empty; }
    float rowHeight() const { return m_rowH; }

private:
    std::shared_ptr<toolkit::Container> m_root;
    std::shared_ptr<toolkit::Rectangle> m_spacer;
    std::shared_ptr<toolkit::List> m_list;
    std::shared_ptr<toolkit::Label> m_empty;
    float m_rowH = 0;
    int m_maxRows = 1;
};

// Sets the text and shows the label only when the text is not blank.
void setOptionalLabel(toolkit::Label& label, std::string text);

} // namespace ui
