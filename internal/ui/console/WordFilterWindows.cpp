/*
 * Builds the editing windows for sensitive words and replacement rules, and lets the console
 * toggle them. Both windows share one pattern: buttons, search field and list rows work on a
 * common FilterView, whose refresh() rereads the full list, filters it by the search text and
 * updates count and rows. Each edit returns an outcome that finish() turns into cleared inputs, a
 * refresh, a change notice and a status text. The handlers own the view while the view holds the
 * widgets weakly, so no ownership cycle keeps a closed window alive. ConsoleWordEdits carries
 * changes on to the translation displays and the settings sync.
 */
#include "internal/ui/console/WordFilterWindows.h"

#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"
#include "toolkit/widget/Separator.h"

namespace ui {

namespace {

// One row of the list: the entry's text with "删除" at its right.
class FilterRow final : public toolkit::Container {
public:
    FilterRow()
        : label(toolkit::Label::make(""))
        , button(toolkit::Button::make("删除"))
    {
        // A long entry is shortened with an ellipsis instead of claiming the width the button
        // needs.
        label->setTruncation(toolkit::TextTruncation::Ellipsis);
        // Only the button is given an edge; the label, named for none, gets the remaining space.
        // Both must still be added as objects below.
        setLayout(std::make_shared<toolkit::BorderLayout>(nullptr, nullptr, nullptr, button));
        setObjects({ label, button });
    }
    std::shared_ptr<toolkit::Label> label;
    std::shared_ptr<toolkit::Button> button;
};

// A list of rows at least 220 high.
std::shared_ptr<toolkit::Container> listArea(const std::shared_ptr<toolkit::List>& list)
{
    auto floor = toolkit::Spacer::make();
    // The list is stacked over this spacer, so the spacer's minimum height holds for the whole
    // area while the list can still grow.
    floor->setMinSize({ 0, 220 });
    return toolkit::newStack({ floor, list });
}

std::shared_ptr<toolkit::Window> filterWindow(toolkit::Application& app, std::string title, toolkit::ObjectPtr head,
    toolkit::ObjectPtr list)
{
    auto w = app.newWindow(std::move(title));
    // The head sits at the top edge and the list in the centre, so extra window height goes to the
    // list.
    w->setContent(toolkit::newBorder(std::move(head), nullptr, nullptr, nullptr, { std::move(list) }));
    w->resize({ 640, 520 });
    return w;
}

// What a window keeps between its actions: the rows the search shows and
// the widgets it updates (held weakly: the widgets hold this).
template<class Item, class Params>
struct FilterView {
    // Kept here because the handlers outlive the function that built the window and pass the
    // params to every edit.
    Params params;
    // The list's callbacks take both length and content from this copy, so it holds the matches
    // only, not the full list.
    std::vector<Item> rows;
    std::weak_ptr<toolkit::Entry> search;
    std::weak_ptr<toolkit::Label> count;
    std::weak_ptr<toolkit::List> list;
    // The fields emptied after a successful edit. The search field is not among them, so the
    // filter survives an edit.
    std::vector<std::weak_ptr<toolkit::Entry>> inputs;

    // The list refresh: search, count label, rows.
    template<class Match, class CountText>
    void refresh(const std::vector<Item>& all, Match match, CountText countText)
    {
        auto s = search.lock();
        // Assigned before refreshItems(), since the list reads its length and texts from `rows`.
        // With the search field gone, the match runs on an empty text.
        rows = match(all, s ? s->text() : std::string());
        if (auto c = count.lock())
            c->setText(countText(all.size(), rows.size()));
        if (auto l = list.lock())
            l->refreshItems();
    }

    // After an action: a change clears the used entries, refreshes and
    // tells the edits port before the status text; a refusal only writes it.
    template<class Refresh>
    void finish(const WordFilterOutcome& outcome, bool clearInputs, Refresh refreshView)
    {
        // A refusal skips this block, so the typed text stays in the fields for the operator to
        // correct.
        if (outcome.changed) {
            if (clearInputs) {
                for (const auto& weak : inputs)
                    if (auto e = weak.lock())
                        e->setText("");
            }
            // Runs before listChanged(), so this window already shows the new list when the
            // neighbours are told.
            refreshView();
            if (params.Edits)
                params.Edits->listChanged();
        }
        if (params.Edits)
            params.Edits->showStatus(outcome.status);
    }
};

// For display only: deleting passes the rule itself, so a word containing " -> " causes no
// confusion.
std::string ruleText(const translate::ReplacementRule& r) { return r.From + " -> " + r.To; }

// The rows of the search's matches; a row's "删除" removes its own entry.
template<class View, class TextOf, class Remove, class Refresh>
std::shared_ptr<toolkit::List> newFilterList(const std::shared_ptr<View>& view, TextOf textOf, Remove remove, Refresh refresh)
{
    // The three callbacks give the number of rows, make an empty row, and fill a row for index i.
    // A row widget can be filled again for another entry, so the last one sets both the text and
    // the tap handler.
    return toolkit::List::make([view] { return static_cast<int>(view->rows.size()); },
        [] { return std::make_shared<FilterRow>(); },
        [view, textOf, remove, refresh](int i, const toolkit::ObjectPtr& o) {
            auto row = std::static_pointer_cast<FilterRow>(o);
            // `rows` may have shrunk since the list asked for its length; a stale index leaves the
            // row as it is.
            if (i < 0 || i >= static_cast<int>(view->rows.size()))
                return;
            // A copy, because a search or an edit replaces `rows`: an index or reference kept by
            // the button could then point at another entry or at none.
            auto item = view->rows[static_cast<std::size_t>(i)];
            row->label->setText(textOf(item));
            row->button->setTapHandler([view, item, remove, refresh] {
                // The `false` keeps whatever is typed in the input fields, which a row's own
                // button does not use.
                view->finish(remove(view->params, item), false, refresh);
            });
        });
}

} // namespace

std::shared_ptr<toolkit::Window> createSensitiveWordsConfigWindow(toolkit::Application& app, SensitiveWordsConfigParams params)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    using View = FilterView<std::string, SensitiveWordsConfigParams>;
    auto view = std::make_shared<View>();
    view->params = std::move(params);
    // The handlers hold this closure, not the view: stored in the view, it would make the view own
    // itself and never be freed.
    auto refresh = [view] {
        // The list is read anew on each refresh, so edits made elsewhere show up at the next one.
        // Without a word source the window works on an empty list.
        const auto words = view->params.Words ? *view->params.Words->sensitiveWords() : std::vector<std::string> {};
        view->refresh(words, matchingSensitiveWords, sensitiveWordsCountText);
    };

    auto entry = toolkit::Entry::makeMultiLine(4);
    entry->setWrapping(toolkit::TextWrap::Word);
    entry->setPlaceholder("每行输入一个敏感词，点击添加敏感词保存");
    std::weak_ptr<toolkit::Entry> weakEntry = entry;
    // Read at the moment of the tap. The buttons get the text through a weak pointer, and an entry
    // that is gone reads as empty.
    auto text = [weakEntry] {
        auto e = weakEntry.lock();
        return e ? e->text() : std::string();
    };
    auto add = toolkit::Button::make("添加敏感词", [view, text, refresh] {
        view->finish(addSensitiveWords(view->params, text()), true, refresh);
    });
    auto remove = toolkit::Button::make("删除指定词", [view, text, refresh] {
        view->finish(deleteSensitiveWords(view->params, text()), true, refresh);
    });
    // Clearing uses no typed text, yet a successful clear empties the input field as well.
    auto clear = toolkit::Button::make("清空全部", [view, refresh] {
        view->finish(clearSensitiveWords(view->params), true, refresh);
    });
    auto search = toolkit::Entry::make();
    search->setPlaceholder("输入关键词查询历史敏感词");
    // Each keystroke filters again from the full list, so shortening the search text brings
    // entries back.
    search->setChangeHandler([refresh](const std::string&) { refresh(); });
    auto count = toolkit::Label::make("");
    auto list = newFilterList(view, [](const std::string& w) { return w; }, deleteSensitiveWord, refresh);
    view->search = search;
    view->count = count;
    view->list = list;
    view->inputs = { entry };

    auto head = toolkit::newVBox({ toolkit::Label::make("新增敏感词"), entry, toolkit::newGrid(3, { add, remove, clear }),
        toolkit::Separator::make(), toolkit::Label::make("查询历史敏感词"), search, count });
    // The first fill. It comes after the view has been given its widgets; earlier, the weak
    // pointers would be empty and neither count nor list would be updated.
    refresh();
    return filterWindow(app, "敏感词配置", head, listArea(list));
}

std::shared_ptr<toolkit::Window> createReplacementRulesConfigWindow(toolkit::Application& app,
    ReplacementRulesConfigParams params)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    using View = FilterView<translate::ReplacementRule, ReplacementRulesConfigParams>;
    auto view = std::make_shared<View>();
    view->params = std::move(params);
    // The same scheme as in the sensitive-words window, with rules instead of strings; it too must
    // stay out of the view.
    auto refresh = [view] {
        const auto rules = view->params.Rules ? *view->params.Rules->replacementRules() : std::vector<translate::ReplacementRule> {};
        view->refresh(rules, matchingReplacementRules, replacementRulesCountText);
    };

    auto fromEntry = toolkit::Entry::make();
    fromEntry->setPlaceholder("原词");
    auto toEntry = toolkit::Entry::make();
    toEntry->setPlaceholder("替换后词");
    std::weak_ptr<toolkit::Entry> wf = fromEntry, wt = toEntry;
    // Returns both fields as one pair, so adding and deleting work on the same reading of the
    // form.
    auto texts = [wf, wt] {
        auto f = wf.lock();
        auto t = wt.lock();
        return std::pair { f ? f->text() : std::string(), t ? t->text() : std::string() };
    };
    auto add = toolkit::Button::make("添加替换词", [view, texts, refresh] {
        auto [from, to] = texts();
        // Both fields are emptied only if the rule was added; a refused pair stays for another
        // try.
        view->finish(addReplacementRule(view->params, from, to), true, refresh);
    });
    auto remove = toolkit::Button::make("删除指定词", [view, texts, refresh] {
        auto [from, to] = texts();
        view->finish(deleteReplacementRules(view->params, from, to), true, refresh);
    });
    auto clear = toolkit::Button::make("清空全部", [view, refresh] {
        view->finish(clearReplacementRules(view->params), true, refresh);
    });
    auto search = toolkit::Entry::make();
    search->setPlaceholder("输入关键词查询历史替换词");
    search->setChangeHandler([refresh](const std::string&) { refresh(); });
    auto count = toolkit::Label::make("");
    auto list = newFilterList(view, ruleText, deleteReplacementRule, refresh);
    view->search = search;
    view->count = count;
    view->list = list;
    // Both halves of a rule belong here, or a successful edit would leave one of them standing in
    // the form.
    view->inputs = { fromEntry, toEntry };

    auto head = toolkit::newVBox({ toolkit::Label::make("新增替换词"), toolkit::newGrid(2, { fromEntry, toEntry }),
        toolkit::newGrid(3, { add, remove, clear }), toolkit::Separator::make(), toolkit::Label::make("查询历史替换词"),
        search, count });
    refresh();
    return filterWindow(app, "替换词配置", head, listArea(list));
}

WordFilterConsole::WordFilterConsole(WordFilterConsoleParts parts)
    : m_parts(std::move(parts))
    , m_words(m_parts.parent)
    , m_rules(m_parts.parent)
{
}

namespace {

// A window's changes refresh the displays, then mark its sync key; the
// values are copied, so a window left open after the console still works.
class ConsoleWordEdits final : public WordListEditsPort {
public:
    ConsoleWordEdits(const WordFilterConsoleParts& parts, std::string syncKey)
        : m_refresh(parts.refreshTranslationDisplays)
        , m_sync(parts.sync)
        , m_status(parts.status)
        , m_syncKey(std::move(syncKey))
    {
    }
    void listChanged() override
    {
        // The refresh function, the sync port and the status line are each optional; an absent one
        // is skipped without stopping the others.
        if (m_refresh)
            m_refresh();
        if (m_sync)
            m_sync->markChanged(m_syncKey);
    }
    void showStatus(const std::string& text) override
    {
        if (m_status)
            m_status->setStatusText(text);
    }

private:
    std::function<void()> m_refresh;
    // Only the pointers are copied, so the sync port and the status line must outlive the windows,
    // not just the console.
    SettingsSyncPort* m_sync;
    StatusLine* m_status;
    std::string m_syncKey;
};

} // namespace

void WordFilterConsole::openSensitiveWordsWindow()
{
    ST_ASSERT_UI_THREAD(*m_parts.queue);
    if (!m_parts.app)
        return;
    // The params are made inside the builder, so each window it creates gets its own edits port
    // and does not share state with an earlier one.
    m_words.Toggle([this] {
        SensitiveWordsConfigParams p;
        p.Words = m_parts.lists;
        p.Preferences = m_parts.prefs;
        p.PrefKey = std::string(translate::sensitiveWordsPrefKey);
        // The sync key is separate from the preference key above: one marks what to synchronise,
        // the other names where the list is stored.
        p.Edits = std::make_shared<ConsoleWordEdits>(m_parts, "sensitive_words");
        return createSensitiveWordsConfigWindow(*m_parts.app, std::move(p));
    });
}

void WordFilterConsole::openReplacementRulesWindow()
{
    ST_ASSERT_UI_THREAD(*m_parts.queue);
    if (!m_parts.app)
        return;
    m_rules.Toggle([this] {
        ReplacementRulesConfigParams p;
        // The same lists object serves both windows, here as the source of rules and in the other
        // as the source of words.
        p.Rules = m_parts.lists;
        p.Preferences = m_parts.prefs;
        p.PrefKey = std::string(translate::replacementRulesPrefKey);
        p.Edits = std::make_shared<ConsoleWordEdits>(m_parts, "replacement_rules");
        return createReplacementRulesConfigWindow(*m_parts.app, std::move(p));
    });
}

} // namespace ui
