/*
 * Shows a list or, while it has no rows, a text, both stacked with a clear spacer in one
 * container. The spacer's minimum height reserves the room for the rows, so setRows must be called
 * whenever their number changes.
 */
#include "internal/ui/meeting/CompactList.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "toolkit/Layouts.h"
#include "toolkit/Theme.h"

namespace ui {

CompactList CompactList::newCompactList(std::shared_ptr<toolkit::List> list, const toolkit::ObjectPtr& rowTemplate,
    std::string emptyText, int maxRows)
{
    CompactList c;
    c.m_list = std::move(list);
    c.m_spacer = toolkit::Rectangle::make(toolkit::Color { 0, 0, 0, 0 });
    c.m_empty = toolkit::Label::make(std::move(emptyText));
    c.m_empty->setWrapping(toolkit::TextWrap::Word);
    c.m_empty->setImportance(toolkit::Importance::Low);
    const float template_h = rowTemplate ? rowTemplate->minSize().height : 0;
    c.m_rowH = template_h + toolkit::currentTheme()->size(toolkit::sizes::SeparatorThickness);
    c.m_maxRows = std::max(1, maxRows);
    c.m_root = toolkit::newStack({ c.m_spacer, c.m_list, c.m_empty });
    c.setRows(0);
    return c;
}

void CompactList::setRows(int n)
{
    if (n > 0) {
        m_empty->hide();
        m_list->show();
        // With rows 31 high and a maximum of 5, 3 rows reserve 93 and 8 rows reserve 155.
        m_spacer->setMinSize({ 0, static_cast<float>(std::min(n, m_maxRows)) * m_rowH });
    } else {
        m_list->hide();
        m_empty->show();
        m_spacer->setMinSize({ 0, 0 });
    }
    m_root->refresh();
}

void setOptionalLabel(toolkit::Label& label, std::string text)
{
    // Tested first, because the move below leaves text unspecified.
    const bool shown = !core::trimSpace(text).empty();
    label.setText(std::move(text));
    if (shown)
        label.show();
    else
        label.hide();
}

} // namespace ui
