/*
 * Builds the console window with its tabs for recognition, translations and terms, and keeps it
 * current while it is open. Tapping a row copies it into the Panel and its text into an entry; the
 * operator's edit then goes through the port, whose message ends up in the tab's status label. A
 * clock tick posts refresh(), which reloads both lists when the history's version has moved and
 * the terms when their signature has. The tabs have to be built before the first reload, because
 * reloading uses their widgets without checking for them.
 */
#include "internal/ui/meeting/MeetingAIPanel.h"

#include <algorithm>
#include <chrono>

#include "internal/core/Strings.h"
#include "internal/meetingai/CorrectionDiff.h"
#include "internal/ui/meeting/CompactList.h"
#include "internal/ui/meeting/MeetingAIPanelTexts.h"
#include "internal/ui/meeting/MeetingTermsTab.h"
#include "toolkit/Layouts.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Tabs.h"

namespace ui {

namespace {

constexpr std::string_view footerText = "修正识别或翻译时，只有改动的那几个词（和会议场景名称）会匿名保存，用于改进识别和翻译，"
                                        "不关联你的账号，不包含整句内容。";
constexpr auto refreshPeriod = std::chrono::seconds(1);

std::shared_ptr<toolkit::Label> singleLineRow()
{
    auto l = toolkit::Label::make("");
    l->setTruncation(toolkit::TextTruncation::Ellipsis);
    return l;
}

std::shared_ptr<toolkit::Label> wrappedLabel(std::string text)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setWrapping(toolkit::TextWrap::Word);
    return l;
}

std::shared_ptr<toolkit::Entry> correctionEntry(std::string placeholder)
{
    auto e = toolkit::Entry::makeMultiLine(3);
    e->setWrapping(toolkit::TextWrap::Word);
    e->setPlaceholder(std::move(placeholder));
    return e;
}

// The entry's selected text trimmed, else `fallback`.
std::string selectedOr(const toolkit::Entry& entry, std::string_view fallback)
{
    // A selection of nothing but spaces counts as no selection.
    auto selected = std::string(core::trimSpace(entry.selectedText()));
    return selected.empty() ? std::string(fallback) : selected;
}

// The rows were reloaded, newest first: the highlight moves to wherever the
// chosen entry is now, or goes when it has left the list. Nothing else
// changes: the entry keeps the operator's edits.
template<class Row>
void keepHighlight(toolkit::List& list, const std::vector<Row>& rows, const std::optional<Row>& chosen)
{
    if (!chosen)
        return;
    // Rows are compared with all their fields, the time included, so two sentences with the same
    // text are told apart. The quiet setter matters: if the selection handler ran here, it would
    // put the row's text over the operator's edits.
    const auto it = std::find(rows.begin(), rows.end(), *chosen);
    list.setSelectedQuietly(it == rows.end() ? -1 : static_cast<int>(it - rows.begin()));
}

// An open console: what it shows and remembers, and its widgets. Owned by
// its window; every handler holds it weakly.
struct Panel : std::enable_shared_from_this<Panel> {
    MeetingAIPanelParts deps;
    core::Timer ticker;

    // The rows behind asrList. Its callbacks index this vector, so whoever replaces it must also
    // refresh the list and its row count.
    std::vector<MeetingAIRecognized> recognized;
    // The sentence the operator tapped, as the history holds it: the
    // highlight follows it when newer sentences push it down the list.
    std::optional<MeetingAIRecognized> chosenSentence;
    // The text compare() diffs against: first the sentence as recognised, then, after a save, the
    // corrected text, so that a second save records just the further changes.
    std::string chosenText;
    // The tapped sentence's language. It may be empty; compare() then takes the speaker's
    // language.
    std::string chosenLang;
    // Stays true after the first tap, so a sentence can still be compared once it has left the
    // list.
    bool sentenceChosen = false;
    std::vector<MeetingAITranslation> translations;
    // A copy, so the save does not depend on the row still being listed. Changing the language
    // clears it.
    std::optional<MeetingAITranslation> chosenTranslation;
    // The correct side of the first fragment from the last translation save, empty when that save
    // recorded none. The define button offers it as the target term.
    std::string savedFragment;
    // The history version the lists were last loaded for; refresh() skips the reload while it is
    // unchanged.
    std::uint64_t version = 0;
    std::string termsSignature;

    std::shared_ptr<toolkit::Label> header;
    std::shared_ptr<toolkit::Tabs> tabs;
    // Empty until buildRecognitionTab() has run, like translationList until buildTranslationTab();
    // later code dereferences both unchecked.
    std::optional<CompactList> asrList;
    std::shared_ptr<toolkit::Entry> asrEntry;
    std::shared_ptr<toolkit::Container> findings;
    std::shared_ptr<toolkit::Label> asrStatus;
    std::shared_ptr<toolkit::Select> language;
    std::optional<CompactList> translationList;
    std::shared_ptr<toolkit::Label> sourceLabel;
    std::shared_ptr<toolkit::Entry> translationEntry;
    std::shared_ptr<toolkit::Label> translationStatus;
    std::shared_ptr<MeetingTermsTab> terms;

    // Stops the tick also when the Panel goes without the window's closed handler having run.
    ~Panel() { ticker.cancel(); }

    MeetingAIPanelPort& port() const { return *deps.port; }

    std::string headerText() const
    {
        return meetingAIHeaderText(port().sceneLabel(), port().speakerLang(), port().targetLangs());
    }

    toolkit::ObjectPtr buildRecognitionTab();
    toolkit::ObjectPtr buildTranslationTab();
    void chooseSentence(int i);
    void compare();
    void chooseTranslation(int i);
    void reloadTranslations();
    void saveTranslation();
    void refresh();
};

toolkit::ObjectPtr Panel::buildRecognitionTab()
{
    // The Panel owns the widgets and the widgets own these callbacks, so a strong pointer in them
    // would be a cycle that keeps both alive.
    std::weak_ptr<Panel> weak = weak_from_this();
    auto list = toolkit::List::make([weak] { auto p = weak.lock(); return p ? static_cast<int>(p->recognized.size()) : 0; },
        [] { return singleLineRow(); },
        [weak](int i, const toolkit::ObjectPtr& o) {
            auto p = weak.lock();
            if (!p || i < 0 || i >= static_cast<int>(p->recognized.size()))
                return;
            std::static_pointer_cast<toolkit::Label>(o)->setText(p->recognized[static_cast<std::size_t>(i)].Text);
        });
    list->setOnSelected([weak](int i) {
        if (auto p = weak.lock())
            p->chooseSentence(i);
    });
    asrList = CompactList::newCompactList(list, singleLineRow(), "还没有识别结果，开始识别后，最近的句子会出现在这里。", 6);

    asrEntry = correctionEntry("在上面点一句识别结果，在这里改成讲者实际说的话");
    auto compareButton = toolkit::Button::make("比对修正", [weak] {
        if (auto p = weak.lock())
            p->compare();
    });
    compareButton->setImportance(toolkit::Importance::High);
    auto defineButton = toolkit::Button::make("把选中的文字定义为翻译术语", [weak] {
        auto p = weak.lock();
        if (!p)
            return;
        // Without a selection the whole trimmed entry becomes the source term. The target side is
        // left blank for the operator to fill in.
        const auto source = selectedOr(*p->asrEntry, core::trimSpace(p->asrEntry->text()));
        p->terms->openForm(source, "", p->port().speakerLang(), "", "");
    });
    findings = toolkit::newVBox({});
    findings->hide();
    asrStatus = wrappedLabel("");

    auto top = toolkit::newVBox({ toolkit::Label::make("最近识别（点一句放到下面修改）："), asrList->root() });
    auto middle = toolkit::newVBox({ asrEntry, toolkit::newHBox({ compareButton, defineButton }), findings, asrStatus });
    return toolkit::newBorder(top, nullptr, nullptr, nullptr, { toolkit::Scroll::make(middle) });
}

void Panel::chooseSentence(int i)
{
    if (i < 0 || i >= static_cast<int>(recognized.size()))
        return;
    const auto& r = recognized[static_cast<std::size_t>(i)];
    // Copies are taken because the next refresh() replaces the vector that r refers to.
    chosenSentence = r;
    chosenText = r.Text;
    chosenLang = r.Lang;
    sentenceChosen = true;
    asrEntry->setText(r.Text);
    // Findings on display belong to the sentence compared before, and their save button would
    // still record that one.
    findings->hide();
    asrStatus->setText("");
}

void Panel::compare()
{
    if (!sentenceChosen) {
        asrStatus->setText("请先在上面点一句识别结果。");
        return;
    }
    const auto corrected = asrEntry->text();
    // Diffs against the remembered baseline and not against the list row, which may have moved or
    // gone since the tap.
    auto fragments = meetingai::DiffCorrection(chosenText, corrected);
    if (fragments.empty()) {
        asrStatus->setText(std::string(NoCorrectionFoundText));
        findings->hide();
        return;
    }
    // Scene and language are read once and captured by the save button. The scene named in the
    // options is thus the one that gets the hot words, even if the operator switches scenes before
    // saving.
    const auto sceneID = port().userSceneID();
    const auto lang = chosenLang.empty() ? port().speakerLang() : chosenLang;

    std::vector<toolkit::ObjectPtr> objects { wrappedLabel("找到的改动（勾选的存成识别热词，讲者这句话说完后生效）：") };
    std::vector<std::shared_ptr<toolkit::Check>> checks;
    // Every fragment gets a check, including those that cannot be chosen, so that checks[i]
    // belongs to fragments[i] when the save pairs them by index.
    for (const auto& f : fragments) {
        auto check = toolkit::Check::make(fragmentCheckText(f));
        // A fragment without a correct side has no word to store. Its check stays unticked and
        // disabled, so it is passed on among all fragments but not among the chosen.
        if (fragmentSelectable(f))
            check->setChecked(true);
        else
            check->disable();
        checks.push_back(check);
        objects.push_back(check);
    }
    auto keep = toolkit::Select::make(hotwordKeepOptions(sceneID, port().sceneLabel()));
    // The first option is the current scene when there is one, otherwise general.
    keep->setSelectedQuietly(keep->options().front());
    auto rules = toolkit::Check::make("以后自动替换识别错的写法（讲者真说原词也会被改，一般不勾）");
    objects.push_back(keep);
    objects.push_back(rules);
    std::weak_ptr<Panel> weak = weak_from_this();
    // The comparison fixes what the save records.
    auto save = toolkit::Button::make("保存修正",
        [weak, fragments, checks = std::vector<std::weak_ptr<toolkit::Check>>(checks.begin(), checks.end()),
            keep = std::weak_ptr(keep), rules = std::weak_ptr(rules), sceneID, lang, corrected] {
            auto p = weak.lock();
            auto k = keep.lock();
            auto r = rules.lock();
            if (!p || !k || !r)
                return;
            // Example: with three fragments and the second unticked, the port gets all three in
            // the full list, and the first and third as chosen.
            std::vector<meetingai::CorrectionFragment> chosen;
            for (std::size_t i = 0; i < fragments.size() && i < checks.size(); ++i) {
                if (auto c = checks[i].lock(); c && c->checked())
                    chosen.push_back(fragments[i]);
            }
            const auto choice = hotwordSaveChoice(k->selected(), sceneID);
            const auto message
                = p->port().applyASRCorrection(lang, fragments, chosen, choice.sceneID, choice.saveHotwords, r->checked());
            p->asrStatus->setText(message);
            // Hidden after the save, so the same comparison is not recorded a second time by
            // another click.
            p->findings->hide();
            // The text as compared, not the entry's present text: edits made after the comparison
            // have not been recorded and must still show up in the next one.
            p->chosenText = corrected;
        });
    save->setImportance(toolkit::Importance::High);
    objects.push_back(save);
    // Replaces the widgets of an earlier comparison, and with them its save button.
    findings->setObjects(std::move(objects));
    findings->show();
    asrStatus->setText("");
}

toolkit::ObjectPtr Panel::buildTranslationTab()
{
    std::weak_ptr<Panel> weak = weak_from_this();
    language = toolkit::Select::make(port().targetLangs());
    // The first language is selected before the handler is attached, since the handler uses
    // translationList and translationEntry, which are created further down.
    if (!language->options().empty())
        language->setSelectedQuietly(language->options().front());
    language->setChangeHandler([weak](const std::string&) {
        auto p = weak.lock();
        if (!p)
            return;
        // The choice is cleared before the reload, so keepHighlight() does not look for a row of
        // the old language.
        p->chosenTranslation.reset();
        p->translationEntry->setText("");
        p->sourceLabel->hide();
        p->reloadTranslations();
        // Needed because keepHighlight() returns at once without a chosen row and would leave the
        // old row number highlighted in the new language's list.
        p->translationList->list()->unselectAll();
    });
    auto list = toolkit::List::make(
        [weak] { auto p = weak.lock(); return p ? static_cast<int>(p->translations.size()) : 0; },
        [] { return singleLineRow(); },
        [weak](int i, const toolkit::ObjectPtr& o) {
            auto p = weak.lock();
            if (!p || i < 0 || i >= static_cast<int>(p->translations.size()))
                return;
            std::static_pointer_cast<toolkit::Label>(o)->setText(translationRowText(p->translations[static_cast<std::size_t>(i)]));
        });
    list->setOnSelected([weak](int i) {
        if (auto p = weak.lock())
            p->chooseTranslation(i);
    });
    translationList
        = CompactList::newCompactList(list, singleLineRow(), "这种语言还没有译文，开始翻译后，最近的译文会出现在这里。", 6);

    sourceLabel = wrappedLabel("");
    sourceLabel->hide();
    translationEntry = correctionEntry("在上面点一句译文，在这里改成正确的译文");
    auto saveButton = toolkit::Button::make("保存修正", [weak] {
        if (auto p = weak.lock())
            p->saveTranslation();
    });
    saveButton->setImportance(toolkit::Importance::High);
    auto defineButton = toolkit::Button::make("把选中的译文定义为术语", [weak] {
        auto p = weak.lock();
        if (!p)
            return;
        // Order of preference: the text selected in the entry, then the fragment recorded by the
        // last save, then the whole trimmed entry.
        auto target = selectedOr(*p->translationEntry,
            p->savedFragment.empty() ? core::trimSpace(p->translationEntry->text()) : std::string_view(p->savedFragment));
        // The source sentence goes along as a note, since the source term is left blank for the
        // operator to find in it.
        const auto note = p->chosenTranslation ? "原文：" + p->chosenTranslation->Source : std::string();
        p->terms->openForm("", target, p->port().speakerLang(), p->language->selected(), note);
    });
    translationStatus = wrappedLabel("");

    auto top = toolkit::newVBox({ toolkit::newHBox({ toolkit::Label::make("译文语言"), language }),
        toolkit::Label::make("最近译文（点一句放到下面修改）："), translationList->root() });
    auto middle = toolkit::newVBox(
        { sourceLabel, translationEntry, toolkit::newHBox({ saveButton, defineButton }), translationStatus });
    return toolkit::newBorder(top, nullptr, nullptr, nullptr, { toolkit::Scroll::make(middle) });
}

void Panel::reloadTranslations()
{
    // The rows are replaced first because the list's callbacks read them while it refreshes. The
    // highlight comes last, as it needs the new order.
    translations = deps.History->translations(language->selected());
    translationList->list()->refreshItems();
    translationList->setRows(static_cast<int>(translations.size()));
    keepHighlight(*translationList->list(), translations, chosenTranslation);
}

void Panel::chooseTranslation(int i)
{
    if (i < 0 || i >= static_cast<int>(translations.size()))
        return;
    // Copied for the same reason as in chooseSentence(): the vector is replaced on reload.
    chosenTranslation = translations[static_cast<std::size_t>(i)];
    translationEntry->setText(chosenTranslation->Translated);
    setOptionalLabel(*sourceLabel, "原文：" + chosenTranslation->Source);
    translationStatus->setText("");
}

void Panel::saveTranslation()
{
    if (!chosenTranslation) {
        translationStatus->setText("请先在上面点一句译文。");
        return;
    }
    auto [message, fragment] = port().applyTranslationCorrection(*chosenTranslation, translationEntry->text());
    translationStatus->setText(message);
    // A save that recorded nothing clears the fragment, so the define button does not offer a word
    // from an earlier save.
    savedFragment = fragment ? fragment->Correct : std::string();
}

void Panel::refresh()
{
    ST_ASSERT_UI_THREAD(*deps.Enqueue);
    header->setText(headerText());
    // Checked ahead of the history version, because terms can change while nothing new is
    // recognised or translated, and the early return below would then skip them.
    if (auto sig = terms->signature(); sig != termsSignature) {
        termsSignature = std::move(sig);
        terms->refreshLanguageChoices();
        terms->refreshTermList();
    }
    // Read before the lists. An entry added in between by another thread is then loaded now and
    // once more on the next tick, whereas the opposite order could miss it until the next change.
    const auto v = deps.History->Version();
    if (v == version)
        return;
    version = v;
    recognized = deps.History->recognized();
    asrList->list()->refreshItems();
    asrList->setRows(static_cast<int>(recognized.size()));
    keepHighlight(*asrList->list(), recognized, chosenSentence);
    // One version covers both kinds of entry, so a new sentence also reloads the translations.
    reloadTranslations();
}

} // namespace

std::shared_ptr<toolkit::Window> createMeetingAIPanel(toolkit::Application& app, MeetingAIPanelParts deps)
{
    ST_ASSERT_UI_THREAD(*deps.Enqueue);
    auto panel = std::make_shared<Panel>();
    // Has to come before headerText() and the tab builders, which reach the port through deps.
    panel->deps = std::move(deps);
    auto w = app.newWindow(std::string(MeetingAIPanelTitle));
    w->resize({ 560, 720 });

    panel->header = toolkit::Label::make(panel->headerText());
    panel->terms = MeetingTermsTab::make(panel->deps.port);
    auto recognitionTab = panel->buildRecognitionTab();
    auto translationTab = panel->buildTranslationTab();
    panel->tabs = toolkit::Tabs::make({ { "识别纠错", recognitionTab }, { "翻译纠错", translationTab },
        { "本场术语", panel->terms->content() } });
    // The tabs are made from the terms tab's content, so the terms tab can be given them just
    // afterwards.
    panel->terms->setTabs(panel->tabs);

    panel->recognized = panel->deps.History->recognized();
    panel->asrList->list()->refreshItems();
    panel->asrList->setRows(static_cast<int>(panel->recognized.size()));
    panel->reloadTranslations();
    panel->terms->refreshLanguageChoices();
    panel->terms->refreshTermList();
    panel->version = panel->deps.History->Version();
    // Recorded so that the first tick does not rebuild the terms just loaded.
    panel->termsSignature = panel->terms->signature();

    // The tick only posts; the UI task finds the console gone once it closed.
    std::weak_ptr<Panel> weak = panel;
    panel->ticker = panel->deps.clock->every(refreshPeriod, [queue = panel->deps.Enqueue, weak] {
        queue->enqueueUI("meeting_ai_panel_refresh", [weak] {
            if (auto p = weak.lock())
                p->refresh();
        });
    });
    // This strong capture is what makes the window own the Panel: the other callbacks hold it
    // weakly, and the local pointer ends with this function.
    w->setOnClosed([panel] { panel->ticker.cancel(); });

    auto footer = wrappedLabel(std::string(footerText));
    footer->setImportance(toolkit::Importance::Low);
    w->setContent(toolkit::newBorder(panel->header, footer, nullptr, nullptr, { panel->tabs }));
    return w;
}

} // namespace ui
