/*
 * Builds a tab with a searchable term list above a form that adds or changes one term. Rows flow
 * from the port through meetingTermRows into m_rows, which the list callbacks read by index. The
 * form has two modes, told apart by m_editing: when it is set, saving updates that term, otherwise
 * saving creates a new one. Changes go to the port with a callback that reports only failures, and
 * the list is refreshed at once without waiting for it.
 */
#include "internal/ui/meeting/MeetingTermsTab.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/meeting/SceneKeys.h"
#include "toolkit/Canvas.h"
#include "toolkit/Layouts.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Scroll.h"

namespace ui {

namespace {

constexpr std::string_view hintText = "这里的术语翻译时必须使用（每句只带句子里出现的）。当前场景的术语优先于通用术语。"
                                      "灰色的是「会议场景」里的术语（翻译时作参考、识别时作热词），要改请到「会议场景」里改。";
constexpr std::string_view editNote = "正在修改这条术语，改完点「保存术语」。";

// One row: the term's line with "修改" and "删除" at its right end.
class TermRow final : public toolkit::Container {
public:
    TermRow()
        : label(toolkit::Label::make(""))
        , edit(toolkit::Button::make("修改"))
        , remove(toolkit::Button::make("删除"))
    {
        // The label fills none of the layout's edge slots, so it takes the space left of the
        // buttons, and longer text ends in an ellipsis.
        label->setTruncation(toolkit::TextTruncation::Ellipsis);
        auto buttons = toolkit::newHBox({ edit, remove });
        setLayout(std::make_shared<toolkit::BorderLayout>(nullptr, nullptr, nullptr, buttons));
        setObjects({ label, buttons });
    }
    std::shared_ptr<toolkit::Label> label;
    std::shared_ptr<toolkit::Button> edit;
    std::shared_ptr<toolkit::Button> remove;
};

} // namespace

// Building is a separate step because weak_from_this yields an empty pointer until a shared_ptr
// owns the tab, so handlers made in the constructor would never reach it.
std::shared_ptr<MeetingTermsTab> MeetingTermsTab::make(std::shared_ptr<MeetingAIPanelPort> port)
{
    std::shared_ptr<MeetingTermsTab> tab(new MeetingTermsTab(std::move(port)));
    tab->build();
    return tab;
}

MeetingTermsTab::MeetingTermsTab(std::shared_ptr<MeetingAIPanelPort> port)
    : m_port(std::move(port))
{
}

void MeetingTermsTab::build()
{
    // Handlers hold the tab weakly: the tab owns the widgets and the widgets own the handlers, so
    // a strong capture would keep all of them alive for good.
    std::weak_ptr<MeetingTermsTab> weak = weak_from_this();
    auto hint = toolkit::Label::make(std::string(hintText));
    hint->setWrapping(toolkit::TextWrap::Word);
    m_search = toolkit::Entry::make();
    m_search->setPlaceholder("搜索术语");
    m_search->setChangeHandler([weak](const std::string&) {
        if (auto t = weak.lock())
            t->refreshTermList();
    });

    auto list = toolkit::List::make([weak] { auto t = weak.lock(); return t ? static_cast<int>(t->m_rows.size()) : 0; },
        [] { return std::make_shared<TermRow>(); },
        [weak](int i, const toolkit::ObjectPtr& o) {
            auto t = weak.lock();
            // m_rows is replaced whole on each refresh, so an index is checked against its present
            // size before use.
            if (!t || i < 0 || i >= static_cast<int>(t->m_rows.size()))
                return;
            auto row = std::static_pointer_cast<TermRow>(o);
            const auto& item = t->m_rows[static_cast<std::size_t>(i)];
            // Scene terms are read-only here and lose their buttons. A row object may have shown
            // another kind of item before, so both branches set text, importance and button
            // visibility.
            if (!item.sceneText.empty()) {
                row->label->setText(item.sceneText);
                row->label->setImportance(toolkit::Importance::Low);
                row->edit->hide();
                row->remove->hide();
                row->refresh();
                return;
            }
            row->label->setText(meetingTermRowText(item.term));
            row->label->setImportance(toolkit::Importance::Medium);
            row->edit->show();
            row->remove->show();
            // The term is captured by value, not by index, because a refresh can put another term
            // at the same position.
            row->edit->setTapHandler([weak, term = item.term] {
                if (auto tab = weak.lock())
                    tab->editRow(term);
            });
            row->remove->setTapHandler([weak, term = item.term] {
                if (auto tab = weak.lock())
                    tab->deleteRow(term);
            });
            row->refresh();
        });
    m_list = CompactList::newCompactList(list, std::make_shared<TermRow>(), "", 7);

    auto title = toolkit::Label::make("添加 / 修改术语");
    title->setStyle({ .bold = true });
    m_note = toolkit::Label::make("");
    m_note->setWrapping(toolkit::TextWrap::Word);
    m_note->hide();
    // The selects start empty; refreshLanguageChoices fills them from the port.
    m_sourceLang = toolkit::Select::make({});
    m_targetLang = toolkit::Select::make({});
    auto grid = toolkit::newGrid(2, { toolkit::Label::make("源语言"), m_sourceLang, toolkit::Label::make("译文语言"), m_targetLang });
    m_sourceTerm = toolkit::Entry::make();
    m_sourceTerm->setPlaceholder("源词（讲者说的）");
    m_targetTerm = toolkit::Entry::make();
    m_targetTerm->setPlaceholder("译词（必须这样译）");
    m_keep = toolkit::Select::make({});
    auto keepRow = toolkit::newBorder(nullptr, nullptr, toolkit::Label::make("存到"), nullptr, { m_keep });
    auto saveButton = toolkit::Button::make("保存术语", [weak] {
        if (auto t = weak.lock())
            t->save();
    });
    saveButton->setImportance(toolkit::Importance::High);
    auto clearButton = toolkit::Button::make("清空", [weak] {
        if (auto t = weak.lock())
            t->clearForm();
    });
    m_status = toolkit::Label::make("");
    m_status->setWrapping(toolkit::TextWrap::Word);
    // Buttons and status share one box, so scrolling to it brings both into view.
    m_actions = toolkit::newVBox({ toolkit::newHBox({ saveButton, clearButton }), m_status });
    auto form = toolkit::newVBox({ title, m_note, grid, m_sourceTerm, m_targetTerm, keepRow, m_actions });

    auto top = toolkit::newVBox({ hint, m_search, m_list->root() });
    m_formScroll = toolkit::Scroll::make(form);
    m_content = toolkit::newBorder(top, nullptr, nullptr, nullptr, { m_formScroll });
}

// Without a canvas the tab is not on display and there is nothing to scroll.
void MeetingTermsTab::revealActions()
{
    if (m_actions->canvas())
        m_formScroll->scrollToVisible(*m_actions);
}

void MeetingTermsTab::refreshTermList()
{
    auto rows = meetingTermRows(m_search->text(), m_port->terms(), m_port->sceneTerms());
    // Replaced before the list is refreshed, because the list's callbacks read their count and
    // items from m_rows.
    m_rows = std::move(rows.rows);
    m_list->empty()->setText(std::move(rows.emptyText));
    m_list->list()->refreshItems();
    m_list->setRows(static_cast<int>(m_rows.size()));
}

// Speaker A with targets B and C gives the sources A, B, C and the targets B, C. Defaults go only
// into empty selects, so a choice already made survives; with no targets the target select is left
// as it is.
void MeetingTermsTab::refreshLanguageChoices()
{
    const auto speaker = m_port->speakerLang();
    const auto targets = m_port->targetLangs();
    std::vector<std::string> sources { speaker };
    sources.insert(sources.end(), targets.begin(), targets.end());
    m_sourceLang->setOptions(sources);
    m_targetLang->setOptions(targets);
    if (m_sourceLang->selected().empty())
        m_sourceLang->setSelectedQuietly(speaker);
    if (m_targetLang->selected().empty() && !targets.empty())
        m_targetLang->setSelectedQuietly(targets.front());
    const auto keep = termKeepOptions(m_port->userSceneID(), m_port->sceneLabel());
    // Worked out from the present selection before the options are replaced, so an earlier choice
    // can carry over.
    const auto choice = termKeepChoice(m_keep->selected(), keep);
    m_keep->setOptions(keep);
    m_keep->setSelectedQuietly(choice);
}

// Leaves edit mode, so the next save creates a term. The chosen languages and the place to keep
// the term stay, as does the status line, which callers write afterwards.
void MeetingTermsTab::clearForm()
{
    m_editing.reset();
    m_sourceTerm->setText("");
    m_targetTerm->setText("");
    setOptionalLabel(*m_note, "");
    m_sourceLang->enable();
    m_targetLang->enable();
    m_keep->enable();
}

void MeetingTermsTab::openForm(const std::string& sourceTerm, const std::string& targetTerm, const std::string& sourceLang,
    const std::string& targetLang, const std::string& note)
{
    // The order matters: clearing ends a running edit and empties the note set below, and the
    // language options must be current before pick searches them.
    clearForm();
    refreshLanguageChoices();
    m_sourceTerm->setText(sourceTerm);
    m_targetTerm->setText(targetTerm);
    // A language that is empty or not among the options leaves the select's present choice, unlike
    // choose in editRow, which clears it.
    auto pick = [](toolkit::Select& select, const std::string& lang) {
        if (lang.empty())
            return;
        for (const auto& o : select.options()) {
            if (o == lang) {
                select.setSelectedQuietly(lang);
                return;
            }
        }
    };
    pick(*m_sourceLang, sourceLang);
    pick(*m_targetLang, targetLang);
    setOptionalLabel(*m_note, note);
    // The tab is brought to the front before the form is scrolled and focused.
    if (auto tabs = m_tabs.lock())
        tabs->select(tabIndex);
    revealActions();
    // Focus goes to the field to fill next: with the source "GPU" given that is the target term,
    // without a source it is the source term.
    const auto& focus = sourceTerm.empty() ? m_sourceTerm : m_targetTerm;
    if (auto* canvas = focus->canvas())
        canvas->focus(focus);
}

std::string MeetingTermsTab::signature() const
{
    // The port's terms count by number only, so changing one in place does not alter that part;
    // save refreshes the list itself.
    return meetingTermsSignature(m_port->sceneLabel(), m_port->terms().size(), m_port->sceneTerms());
}

void MeetingTermsTab::editRow(const billing::Terminology& term)
{
    m_editing = term;
    m_sourceTerm->setText(term.SourceTerm);
    m_targetTerm->setText(term.TargetTerm);
    // A label that is not an option chooses nothing.
    auto choose = [](toolkit::Select& select, const std::string& language) {
        const auto label = meetingLangLabel(language, select.options());
        const bool listed = std::ranges::find(select.options(), label) != select.options().end();
        select.setSelectedQuietly(listed ? label : std::string());
    };
    choose(*m_sourceLang, term.SourceLanguage);
    choose(*m_targetLang, term.TargetLanguage);
    // updateTerm takes only the two texts, so languages and storage place are locked until
    // clearForm enables them again.
    m_sourceLang->disable();
    m_targetLang->disable();
    m_keep->disable();
    setOptionalLabel(*m_note, std::string(editNote));
    // The note pushes the form down: its save button must stay in reach.
    revealActions();
}

void MeetingTermsTab::deleteRow(const billing::Terminology& term)
{
    m_port->deleteTerm(term, statusOnFailure("本机已删除，服务器同步失败："));
    refreshTermList();
    setStatus(core::sprintf("已删除「%s → %s」。", term.SourceTerm, term.TargetTerm));
}

void MeetingTermsTab::save()
{
    // Trimming comes first, so a field holding only blanks counts as empty; the refused form keeps
    // its contents.
    const auto source = core::trimmed(m_sourceTerm->text());
    const auto target = core::trimmed(m_targetTerm->text());
    if (source.empty() || target.empty()) {
        setStatus("源词和译词都要填。");
        return;
    }
    if (m_editing) {
        // The edited term must be passed on before clearForm resets m_editing.
        m_port->updateTerm(*m_editing, source, target, statusOnFailure("本机已修改，服务器同步失败："));
        clearForm();
        refreshTermList();
        setStatus(core::sprintf("已修改为「%s → %s」，下一句翻译起生效。", source, target));
        return;
    }
    // A refused term leaves the form filled in for correction; made.status holds the text to show
    // in either case.
    auto made = newMeetingTerm(source, target, m_sourceLang->selected(), m_targetLang->selected(), m_keep->selected(),
        m_port->userSceneID());
    if (made.term) {
        m_port->saveTerm(*made.term, statusOnFailure("本次运行已生效，但没存到服务器："));
        clearForm();
        refreshTermList();
        setStatus(made.status);
        return;
    }
    setStatus(made.status);
}

void MeetingTermsTab::setStatus(std::string text)
{
    m_status->setText(std::move(text));
    // Scrolls after the text is set, since wrapped text can change the height of the box.
    revealActions();
}

// The callback may outlive the tab and then does nothing; success leaves the status as it stands.
// If the error text is "超时", a failed deletion shows "本机已删除，服务器同步失败：超时".
MeetingAIPanelPort::Done MeetingTermsTab::statusOnFailure(std::string prefix)
{
    return [weak = weak_from_this(), prefix = std::move(prefix)](const core::Error& err) {
        auto t = weak.lock();
        if (!t || err.ok())
            return;
        t->setStatus(prefix + meetingSceneErrorText(err));
    };
}

} // namespace ui
