#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "toolkit/Container.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"

// The script window's unit pane as a widget of its own: the list of the
// script's units (the selected row and the row the speaker reached marked)
// over the detail of one unit in every language. It keeps the selected row;
// what the manager holds it only reads. UI thread.
namespace ui {

class SpeechScriptManager;

class ScriptUnitPane : public std::enable_shared_from_this<ScriptUnitPane> {
public:
    // `selected` runs after the operator tapped a row (the pane has taken
    // the row as its selection; the list scrolls to it afterwards).
    ScriptUnitPane(std::shared_ptr<SpeechScriptManager> manager, std::function<void()> selected);
    ScriptUnitPane(const ScriptUnitPane&) = delete;
    ScriptUnitPane& operator=(const ScriptUnitPane&) = delete;

    // The list, a separator and the scrolled detail, laid out by
    // SpeechScriptDetailLayout. Called once.
    std::shared_ptr<toolkit::Container> build();
    // The detail text for the selected unit (or the one coming next) and
    // the rows again.
    void refresh();

    std::int64_t selected() const { return m_selected; }
    // Forgets the selection; the list's own mark stays until it is redrawn.
    void forgetSelection() { m_selected = -1; }
    // Forgets the selection and clears the list's mark.
    void clearSelection();

    const std::shared_ptr<toolkit::List>& list() const { return m_list; }
    const std::shared_ptr<toolkit::Label>& detail() const { return m_detail; }

private:
    void fillRow(int index, const toolkit::ObjectPtr& row);

    std::shared_ptr<SpeechScriptManager> m_manager;
    std::function<void()> m_onSelected;
    std::int64_t m_selected = -1;
    std::shared_ptr<toolkit::List> m_list;
    std::shared_ptr<toolkit::Label> m_detail;
};

} // namespace ui
