/*
 * Shows the script's units as a list with the detail of one unit below. The list pulls its length
 * and rows from the manager through callbacks, so no copy of the script is kept here. A tap stores
 * the row and notifies the owner; refresh then recomputes the detail and refreshes the rows. build
 * must come before refresh and clearSelection, which use the widgets it creates.
 */
#include "internal/ui/scriptwindow/ScriptUnitPane.h"

#include <string>
#include <utility>

#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/scriptwindow/ScriptWindowTexts.h"
#include "internal/ui/scriptwindow/UnitPane.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Separator.h"

namespace ui {

namespace {

constexpr toolkit::Color RowFill { 42, 47, 58, 153 };
constexpr toolkit::Color RowStroke { 90, 98, 120, 255 };
constexpr toolkit::Color SelectedFill { 66, 135, 245, 64 };
constexpr toolkit::Color SelectedStroke { 66, 135, 245, 255 };

// A list row: a rounded rectangle under a label that ends in "…" when the
// row is too narrow.
class UnitRow final : public toolkit::Container {
public:
    // The base gets just its layout, as `rect` and `label` do not exist until it is constructed.
    // They are ready by the time this body runs.
    UnitRow()
        : toolkit::Container(std::make_shared<toolkit::StackLayout>())
    {
        label->setTruncation(toolkit::TextTruncation::Ellipsis);
        setObjects({ rect, toolkit::newPadded({ label }, 4) });
    }
    std::shared_ptr<toolkit::Rectangle> rect = std::make_shared<toolkit::Rectangle>();
    std::shared_ptr<toolkit::Label> label = toolkit::Label::make("");
};

} // namespace

ScriptUnitPane::ScriptUnitPane(std::shared_ptr<SpeechScriptManager> manager, std::function<void()> selected)
    : m_manager(std::move(manager))
    , m_onSelected(std::move(selected))
{
}

std::shared_ptr<toolkit::Container> ScriptUnitPane::build()
{
    // The pane owns the list, so a strong pointer in the list's callbacks would keep both alive
    // for good. The pane must already be held by a shared_ptr here, or `weak` stays empty and the
    // list shows no rows.
    std::weak_ptr<ScriptUnitPane> weak = weak_from_this();
    m_list = toolkit::List::make(
        [weak]() -> int {
            auto self = weak.lock();
            if (!self)
                return 0;
            auto script = self->m_manager->script();
            return script ? static_cast<int>(script->Units.size()) : 0;
        },
        [] { return std::make_shared<UnitRow>(); },
        [weak](int i, const toolkit::ObjectPtr& row) {
            if (auto self = weak.lock())
                self->fillRow(i, row);
        });
    m_list->setOnSelected([weak](int i) {
        auto self = weak.lock();
        if (!self)
            return;
        // Stored before the owner is told, so that selected() already gives the new row inside
        // m_onSelected.
        self->m_selected = i;
        if (self->m_onSelected)
            self->m_onSelected();
        self->m_list->scrollTo(i);
    });

    m_detail = toolkit::Label::make({});
    m_detail->setWrapping(toolkit::TextWrap::Word);
    m_detail->setImportance(toolkit::Importance::Medium);
    auto theme = toolkit::currentTheme();
    const float padding = theme->size(toolkit::sizes::Padding);
    auto layout = std::make_shared<SpeechScriptDetailLayout>(m_detail, padding, 1.0F);
    return std::make_shared<toolkit::Container>(
        layout, std::vector<toolkit::ObjectPtr> { m_list, toolkit::Separator::make(), toolkit::Scroll::make(m_detail) });
}

void ScriptUnitPane::fillRow(int index, const toolkit::ObjectPtr& object)
{
    auto row = std::dynamic_pointer_cast<UnitRow>(object);
    if (!row)
        return;
    auto script = m_manager->script();
    // The script may have been replaced by a shorter one since the list asked for its length. Such
    // a row keeps its former content.
    if (!script || index < 0 || index >= static_cast<int>(script->Units.size()))
        return;
    const bool selected = index == m_selected;
    // Fill, stroke and width are set in both cases, so a row that lost the selection returns to
    // the plain look.
    row->rect->fillColor = selected ? SelectedFill : RowFill;
    row->rect->strokeColor = selected ? SelectedStroke : RowStroke;
    row->rect->strokeWidth = selected ? 2.0F : 1.0F;
    row->rect->cornerRadius = toolkit::currentTheme()->size(toolkit::sizes::SelectionRadius);
    const bool done = m_manager->done(index);
    row->label->setText(speechScriptRowText(*script, index, m_manager->position() == index, done));
    row->refresh();
}

void ScriptUnitPane::refresh()
{
    auto script = m_manager->script();
    // The manager's last shown unit and position go in beside the selection, so a unit can be
    // chosen when no row is selected.
    const auto choice = speechScriptDetailChoice(m_selected, script != nullptr, m_manager->lastShown(), m_manager->position());
    std::string detail;
    if (script) {
        // The selection can outlast the script it was made in, hence the range check. An unusable
        // index gives the hint to tap a row; without a script the detail is emptied.
        if (choice.unit >= 0 && choice.unit < static_cast<std::int64_t>(script->Units.size()))
            detail = choice.prefix + "：" + speechScriptUnitPreview(*m_manager, *script, choice.unit);
        else
            detail = "在上面列表里点一段，这里显示它的稿子原文和各语言译文。";
    }
    m_detail->setText(std::move(detail));
    m_list->refreshItems();
}

void ScriptUnitPane::clearSelection()
{
    // No row has index -1, so the next fillRow draws each row unselected; unselectAll clears the
    // mark the list itself keeps.
    m_selected = -1;
    m_list->unselectAll();
}

} // namespace ui
