/*
 * Builds and runs the window in which the operator picks the meeting scene in effect and edits its
 * description and terms. On opening, the view copies the selection, the custom scene and the scene
 * list from the port, derives the radio entries from them and shows the entry in effect. Choosing
 * an entry only loads its text into the shared entries; nothing takes effect until apply, which
 * saves a service scene first and then hands the key to the port. Service answers come back
 * through handlers that hold the view weakly, change the window's own scene list and rebuild the
 * choices from it. MeetingSceneWindow at the end opens and closes this window on a toggle.
 */
#include "internal/ui/meeting/MeetingSceneWindow.h"

#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/meetingdomain/Terms.h"
#include "internal/ui/meeting/MeetingSceneChoices.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Separator.h"

namespace ui {

namespace {

using meetingdomain::TermGroup;
using toolkit::Button;
using toolkit::Entry;
using toolkit::Label;

std::shared_ptr<Label> wrapped(std::string_view text)
{
    auto l = Label::make(std::string(text));
    l->setWrapping(toolkit::TextWrap::Word);
    return l;
}

// Shows `text` in a notice that takes no room while it is empty; false when
// the notice already showed it.
bool showNotice(Label& notice, const std::string& text)
{
    // Both text and visibility must match, so a label that is still visible with empty text gets
    // hidden. The result lets callers skip laying out the surrounding container when nothing
    // moved.
    if (notice.text() == text && notice.visible() == !text.empty())
        return false;
    notice.setText(text);
    if (text.empty())
        notice.hide();
    else
        notice.show();
    return true;
}

std::shared_ptr<Label> bold(std::string_view text)
{
    auto l = Label::make(std::string(text));
    l->setStyle(toolkit::TextStyle { .bold = true });
    return l;
}

std::shared_ptr<toolkit::Container> captioned(std::string_view caption, toolkit::ObjectPtr field)
{
    return toolkit::newBorder(nullptr, nullptr, Label::make(std::string(caption)), nullptr, { std::move(field) });
}

// One window's state from its opening to its closing. The widgets' handlers
// hold it weakly; the window's closed handler owns it, so it lives as long
// as the window and a late `done` finds it marked closed.
class SceneView : public std::enable_shared_from_this<SceneView> {
public:
    // May be null: the window then opens with the defaults below, and creating, saving, generating
    // and deleting stop before any call.
    std::shared_ptr<MeetingScenePort> port;
    // Weak because the window's closed handler owns this view; a strong pointer back would keep
    // both alive in a cycle.
    std::weak_ptr<toolkit::Window> window;
    bool closed = false;

    // The scene in effect, which can differ from the radio's choice. It changes in applyKey and
    // when the scene in effect is deleted; service scenes use "scene:<id>".
    std::string selectionKey = "general";
    // The custom scene as last applied, not as typed. onApply replaces it from the entries before
    // applyKey passes it on.
    meetingdomain::CustomScene custom;
    // The window's own copy of the service's scenes, changed only after a successful answer. Each
    // change must be followed by rebuildSceneChoices, because options are derived from it.
    std::vector<billing::MeetingScene> scenes;
    int limit = 6;
    bool available = false;
    SceneTemplateChoices templates = sceneTemplateChoices();
    // True while the description and terms entries hold the custom scene's text. Loading a service
    // scene clears it; showing a built-in choice leaves it alone, since that does not touch the
    // entries.
    bool customLoaded = false;
    std::vector<MeetingSceneOption> options;

    std::shared_ptr<Label> current;
    // Under the scene in effect: its terms could not be loaded.
    std::shared_ptr<Label> contextNotice;
    std::shared_ptr<toolkit::Container> header;
    core::Subscription contextWatch;
    std::shared_ptr<toolkit::Scroll> scroll;
    std::shared_ptr<toolkit::Container> column, radioSlot;
    std::shared_ptr<toolkit::RadioGroup> radio;
    std::shared_ptr<Button> newScene;
    std::shared_ptr<Label> quota;
    std::shared_ptr<toolkit::Container> form;
    std::shared_ptr<Entry> formName;
    std::shared_ptr<toolkit::Select> formTemplate;
    std::shared_ptr<Button> create;
    std::shared_ptr<Label> formMessage;
    std::shared_ptr<Label> readOnlyNote;
    std::shared_ptr<toolkit::Container> content, nameRow, deleteRow;
    std::shared_ptr<Label> heading, counter, contentMessage, coverage, deleteMessage;
    std::shared_ptr<Entry> name, description, terms;
    // confirmDelete is set only between the delete question and resetDeleteRow; onConfirmDelete
    // does nothing while it is null.
    std::shared_ptr<Button> generate, deleteButton, confirmDelete, apply;

    void build();
    std::shared_ptr<toolkit::Window> open(toolkit::Application& app);

    // Finds the entry by its label; null when no entry carries the selected one. The result
    // belongs to the current options, so handlers copy the id, key and label they need before a
    // rebuild.
    const MeetingSceneOption* chosen() const { return meetingSceneOptionByLabel(options, radio->selected()); }
    void showSelectedOption(bool scroll);
    void updateCounter();
    void refreshTermCoverageHint();
    void refreshSceneQuota();
    void refreshContextNotice();
    void rebuildSceneChoices(const std::string& label);
    void resetDeleteRow();
    void newRadio(const std::string& label);
    // What answers the operator is brought into view: the column scrolls
    // from under the fixed footer to it.
    void reveal(const toolkit::CanvasObject& o);
    void say(Label& message, std::string text);

    void onNewScene();
    void onCreate();
    void onGenerate();
    void onAskDelete();
    void onConfirmDelete();
    void onApply();
    void applyKey(const std::string& key, const std::string& label);

    // A `done` that finds the window gone does nothing.
    template<class F>
    auto guarded(F fn)
    {
        // The closed check is needed besides the lock, because the view can outlast its window for
        // a while if something else still holds it. The answer's arguments are passed on by const
        // reference.
        return [weak = weak_from_this(), fn = std::move(fn)](const auto&... args) {
            auto v = weak.lock();
            if (v && !v->closed)
                fn(*v, args...);
        };
    }
    template<class F>
    std::function<void()> tap(F fn)
    {
        // The view owns the buttons and the buttons own these handlers, so a strong capture would
        // keep the view alive for good.
        return [weak = weak_from_this(), fn = std::move(fn)] {
            if (auto v = weak.lock())
                fn(*v);
        };
    }
};

// Needs options, selectionKey and available to be filled in already, as the first label and the
// introduction are taken from them. It also needs the view to be owned by a shared_ptr, since the
// handlers call weak_from_this.
void SceneView::build()
{
    current = Label::make(scenetext::currentLabel(meetingSceneLabelForKey(options, selectionKey)));
    contextNotice = wrapped("");
    contextNotice->hide();

    radioSlot = toolkit::newVBox({});
    newScene = Button::make(std::string(scenetext::NewScene), tap([](SceneView& v) { v.onNewScene(); }));
    quota = Label::make("");

    formName = Entry::make();
    formName->setPlaceholder(std::string(scenetext::FormNamePlaceholder));
    formTemplate = toolkit::Select::make(templates.labels);
    formTemplate->setSelectedQuietly(std::string(NoTemplateLabel));
    create = Button::make(std::string(scenetext::Create), tap([](SceneView& v) { v.onCreate(); }));
    create->setImportance(toolkit::Importance::High);
    auto cancelForm = Button::make(std::string(scenetext::Cancel), tap([](SceneView& v) {
        // Only hides the form; onNewScene clears its fields when it is opened again.
        v.form->hide();
        v.column->refresh();
    }));
    formMessage = wrapped("");
    form = toolkit::newVBox({ captioned("名称", formName), captioned("模板", formTemplate),
        toolkit::newHBox({ create, cancelForm }), formMessage });
    form->hide();

    readOnlyNote = wrapped(scenetext::ReadOnlyNote);

    heading = bold(scenetext::ContentHeading);
    name = Entry::make();
    name->setPlaceholder(std::string(scenetext::NamePlaceholder));
    nameRow = captioned("场景名称", name);
    counter = Label::make("");
    description = Entry::makeMultiLine(3);
    description->setWrapping(toolkit::TextWrap::Word);
    description->setPlaceholder(std::string(scenetext::DescriptionPlaceholder));
    description->setChangeHandler([weak = weak_from_this()](const std::string& text) {
        auto v = weak.lock();
        if (!v)
            return;
        // Cutting counts as a change again, so the counter ends at the cut.
        if (auto cut = cutSceneDescription(text)) {
            v->description->setText(std::move(*cut));
            return;
        }
        v->updateCounter();
    });
    generate = Button::make(std::string(scenetext::Generate), tap([](SceneView& v) { v.onGenerate(); }));
    contentMessage = wrapped("");
    terms = Entry::makeMultiLine(8);
    terms->setWrapping(toolkit::TextWrap::Off);
    terms->setPlaceholder(std::string(scenetext::TermsPlaceholder));
    terms->setChangeHandler([weak = weak_from_this()](const std::string&) {
        if (auto v = weak.lock())
            v->refreshTermCoverageHint();
    });
    coverage = wrapped("");
    coverage->hide();
    deleteButton = Button::make(std::string(scenetext::Delete), tap([](SceneView& v) { v.onAskDelete(); }));
    deleteRow = toolkit::newHBox({ deleteButton });
    deleteMessage = wrapped("");
    content = toolkit::newVBox({ toolkit::Separator::make(), heading, nameRow,
        toolkit::newBorder(nullptr, nullptr, Label::make("场景描述"), counter, {}), description, toolkit::newHBox({ generate }),
        contentMessage, wrapped(scenetext::termsCaption()), terms, coverage, wrapped(scenetext::Help), deleteRow,
        deleteMessage });

    column = toolkit::newVBox({ wrapped(available ? scenetext::IntroWithScenes : scenetext::IntroWithoutScenes), radioSlot,
        toolkit::newHBox({ newScene }), quota, form, readOnlyNote, content });
    scroll = toolkit::Scroll::make(column);
    apply = Button::make(std::string(scenetext::Apply), tap([](SceneView& v) { v.onApply(); }));
    apply->setImportance(toolkit::Importance::Success);
}

// Reads the port before building the widgets, then creates the window, subscribes to context
// changes and shows the entry in effect. The window is returned to the caller without being shown
// here.
std::shared_ptr<toolkit::Window> SceneView::open(toolkit::Application& app)
{
    if (port) {
        selectionKey = port->currentSelection();
        custom = port->customScene();
        auto list = port->sceneList();
        scenes = std::move(list.scenes);
        limit = list.limit;
        available = list.available;
    }
    options = buildSceneOptions(scenes, available, selectionKey);
    build();

    header = toolkit::newVBox({ bold(scenetext::Title), current, contextNotice, toolkit::Separator::make() });
    auto w = app.newWindow(std::string(scenetext::Title));
    w->setContent(toolkit::newBorder(header, apply, nullptr, nullptr, { scroll }));
    w->resize({ 520, 700 });
    window = w;
    // This strong capture is what keeps the view alive once createMeetingDomainConfigWindow
    // returns. Setting closed first makes late answers stop at the guard, and the reset ends the
    // context subscription.
    w->setOnClosed([self = shared_from_this()] {
        self->closed = true;
        self->contextWatch.reset();
    });
    if (port) {
        contextWatch = port->watchContext([weak = weak_from_this()] {
            if (auto v = weak.lock(); v && !v->closed)
                v->refreshContextNotice();
        });
    }
    // A load that failed before the window opened would not trigger the new subscription, so the
    // present state is read once here.
    refreshContextNotice();

    // newRadio chooses the label before it attaches its handler, so the entry has to be loaded
    // explicitly afterwards, without scrolling away from the top.
    newRadio(meetingSceneLabelForKey(options, selectionKey));
    showSelectedOption(false);
    if (available)
        refreshSceneQuota();
    else {
        newScene->hide();
        quota->hide();
    }
    return w;
}

// A required group over the current entries with `label` chosen; only later
// choices show their entry with scrolling.
void SceneView::newRadio(const std::string& label)
{
    std::vector<std::string> labels;
    for (const auto& o : options)
        labels.push_back(o.label);
    radio = toolkit::RadioGroup::make(std::move(labels));
    radio->setRequired(true);
    // Must stay ahead of setChangeHandler: the initial choice would otherwise run the handler and
    // scroll to the content.
    radio->setSelected(label);
    radio->setChangeHandler([weak = weak_from_this()](const std::string&) {
        if (auto v = weak.lock())
            v->showSelectedOption(true);
    });
    radioSlot->setObjects({ radio });
}

// Loads the chosen entry into the shared entries. A service scene and the custom scene show the
// content section; a built-in choice hides it and leaves the entries' text as it was.
void SceneView::showSelectedOption(bool scrollTo)
{
    const auto* opt = chosen();
    if (!opt)
        return;
    // Both messages belong to the entry shown before. A caller that wants a message to remain
    // after a change of choice has to set it after this has run, as onCreate does.
    contentMessage->setText("");
    deleteMessage->setText("");
    if (opt->scene) {
        name->setTextQuietly(opt->scene->Name);
        // Cut as typed text is: a longer one stored elsewhere would count
        // past the limit until it is saved.
        description->setTextQuietly(cutSceneDescription(opt->scene->Description).value_or(opt->scene->Description));
        terms->setTextQuietly(meetingdomain::FormatTermGroups(toTermGroups(opt->scene->TermGroups)));
        // The entries now hold a service scene's text. If this stayed true, applying a built-in
        // choice next would store that text as the custom scene.
        customLoaded = false;
        heading->setText("场景内容：" + opt->scene->Name);
        nameRow->show();
        resetDeleteRow();
        deleteRow->show();
        content->show();
        readOnlyNote->hide();
    } else if (opt->key == "custom") {
        // Skipped while the entries still hold the custom text, so going from custom to a built-in
        // choice and back keeps edits not yet applied.
        if (!customLoaded) {
            description->setTextQuietly(cutSceneDescription(custom.Description).value_or(custom.Description));
            terms->setTextQuietly(meetingdomain::FormatTermGroups(custom.Groups));
            customLoaded = true;
        }
        heading->setText(std::string(scenetext::CustomHeading));
        nameRow->hide();
        deleteRow->hide();
        content->show();
        readOnlyNote->hide();
    } else {
        // The hidden entries keep their text, which lets onApply still collect custom edits while
        // customLoaded is true.
        content->hide();
        if (opt->key == "general")
            readOnlyNote->hide();
        else
            readOnlyNote->show();
    }
    // The quiet setters above leave the change handlers out, so the counter and the coverage hint
    // are brought up to date by hand.
    updateCounter();
    refreshTermCoverageHint();
    column->refresh();
    if (scrollTo && content->visible())
        scroll->scrollTo(*content);
}

void SceneView::reveal(const toolkit::CanvasObject& o)
{
    // An answer can arrive after the window has closed, when there is nothing left to scroll.
    if (!closed)
        scroll->scrollToVisible(o);
}

void SceneView::say(Label& message, std::string text)
{
    message.setText(std::move(text));
    reveal(message);
}

void SceneView::updateCounter() { counter->setText(sceneDescriptionCounterText(description->text())); }

void SceneView::refreshTermCoverageHint()
{
    // Without a port the languages are unknown, so the text stays empty and the notice is hidden.
    std::string text;
    if (port)
        text = termCoverageHintText(meetingdomain::ParseTermGroups(terms->text()), port->selectedMeetingLanguages());
    if (showNotice(*coverage, text))
        column->refresh();
}

void SceneView::refreshContextNotice()
{
    // No port counts as no error. An error that has gone gives an empty text, which hides the
    // notice again after a later load succeeds.
    const core::Error err = port ? port->contextLoadError() : core::Error {};
    const std::string text = err.ok() ? std::string() : scenetext::contextLoadFailed(err);
    // The notice sits in the fixed header and not in the scrolling column, so it is the header
    // that must be laid out again.
    if (showNotice(*contextNotice, text))
        header->refresh();
}

void SceneView::refreshSceneQuota()
{
    if (!available) {
        newScene->hide();
        quota->hide();
        return;
    }
    // At the limit the button stays visible but disabled, with the quota text beside it; only an
    // unavailable service hides both.
    auto q = sceneQuota(scenes.size(), limit);
    if (q.canCreate)
        newScene->enable();
    else
        newScene->disable();
    quota->setText(std::move(q.text));
    newScene->show();
    quota->show();
}

// Call after scenes has changed. It makes a new radio group over fresh options, and `label` must
// be one of their labels for an entry to be loaded.
void SceneView::rebuildSceneChoices(const std::string& label)
{
    options = buildSceneOptions(scenes, available, selectionKey);
    // Starting with no choice makes the selection on the next line a real change, so the handler
    // just attached loads the entry and scrolls to it.
    newRadio("");
    radio->setSelected(label);
    refreshSceneQuota();
    column->refresh();
}

void SceneView::resetDeleteRow()
{
    // Dropping the button also disarms onConfirmDelete, which checks for it.
    confirmDelete.reset();
    deleteRow->setObjects({ deleteButton });
}

void SceneView::onNewScene()
{
    formName->setText("");
    formTemplate->setSelectedQuietly(std::string(NoTemplateLabel));
    formMessage->setText("");
    form->show();
    column->refresh();
    // The refresh comes first so that the form just shown has its place in the column before the
    // scrolling aims at it.
    reveal(*form);
    if (auto w = window.lock())
        w->canvas().focus(formName);
}

void SceneView::onCreate()
{
    const auto n = core::trimmed(formName->text());
    if (auto problem = newSceneNameProblem(n); !problem.empty()) {
        say(*formMessage, std::move(problem));
        return;
    }
    if (!port)
        return;
    const auto templateKey = templates.keyFor(formTemplate->selected());
    // Stays disabled until the answer arrives, so a second tap cannot send the same creation
    // twice.
    create->disable();
    say(*formMessage, std::string(scenetext::Creating));
    // Id 0 asks for a new scene, whereas onApply passes the id of an existing one. Description and
    // groups start empty and are filled in through the content section.
    port->saveScene(0, n, "", templateKey, {},
        guarded([](SceneView& v, const billing::MeetingScene& scene, const core::Error& err) {
            v.create->enable();
            if (!err.ok()) {
                v.say(*v.formMessage, scenetext::createFailed(err));
                return;
            }
            v.scenes.push_back(scene);
            v.form->hide();
            // Selects the new scene for editing but does not put it into effect; selectionKey
            // changes only once it is applied.
            v.rebuildSceneChoices(scene.Name);
            // Has to follow the rebuild, since showing the new entry clears contentMessage.
            v.say(*v.contentMessage, std::string(scenetext::Created));
        }));
}

void SceneView::onGenerate()
{
    // The description is the source and the scene's name the fallback: a description of only
    // spaces with the name "周会" sends "周会". With both blank the operator is asked to describe the
    // scene first.
    auto text = core::trimmed(description->text());
    if (text.empty())
        text = core::trimmed(name->text());
    if (text.empty()) {
        say(*contentMessage, std::string(scenetext::DescribeFirst));
        return;
    }
    if (!port)
        return;
    generate->disable();
    say(*contentMessage, std::string(scenetext::Generating));
    port->generateTerms(text, meetingdomain::ParseTermGroups(terms->text()),
        guarded([](SceneView& v, const std::vector<TermGroup>& groups, const core::Error& err) {
            v.generate->enable();
            if (!err.ok()) {
                v.say(*v.contentMessage, generationFailedText(err));
                return;
            }
            v.terms->setTextQuietly(mergeGeneratedTerms(v.terms->text(), groups));
            // The terms were set quietly, so the hint would otherwise still describe the text
            // before the merge.
            v.refreshTermCoverageHint();
            v.say(*v.contentMessage, generatedTermsText(groups));
        }));
}

// First of two steps: swaps the delete button for a confirming and a cancelling one. Nothing is
// sent until onConfirmDelete, and choosing another service scene puts the plain button back.
void SceneView::onAskDelete()
{
    const auto* opt = chosen();
    if (!opt || !opt->scene)
        return;
    confirmDelete = Button::make(scenetext::confirmDelete(opt->scene->Name), tap([](SceneView& v) { v.onConfirmDelete(); }));
    confirmDelete->setImportance(toolkit::Importance::Danger);
    auto cancel = Button::make(std::string(scenetext::Cancel), tap([](SceneView& v) {
        v.resetDeleteRow();
        v.deleteMessage->setText("");
    }));
    deleteRow->setObjects({ confirmDelete, cancel });
    say(*deleteMessage, std::string(scenetext::DeleteWarning));
    // The row lies above the message, so after the message is in view the buttons are brought into
    // view as well.
    reveal(*deleteRow);
}

void SceneView::onConfirmDelete()
{
    const auto* opt = chosen();
    if (!opt || !opt->scene || !port || !confirmDelete)
        return;
    // Copied because the list and the options are rebuilt before the answer's handler has finished
    // with the id and name.
    const auto id = opt->scene->ID;
    const auto sceneName = opt->scene->Name;
    // A separate reference, as resetDeleteRow may drop confirmDelete before the answer comes and
    // the handler still enables this button.
    auto button = confirmDelete;
    button->disable();
    say(*deleteMessage, std::string(scenetext::Deleting));
    port->deleteScene(id, guarded([id, sceneName, button](SceneView& v, const core::Error& err) {
        button->enable();
        if (!err.ok()) {
            // The row goes back to the plain delete button, so another try needs a new
            // confirmation.
            v.resetDeleteRow();
            v.say(*v.deleteMessage, scenetext::deleteFailed(err));
            return;
        }
        std::erase_if(v.scenes, [id](const billing::MeetingScene& s) { return s.ID == id; });
        v.rebuildSceneChoices("通用");
        // Only deleting the scene in effect changes the selection. With id 7 the key compared is
        // "scene:7"; if it matches, the general scene is applied in its place, and otherwise the
        // scene in effect stays.
        if (core::trimmed(v.selectionKey) == "scene:" + std::to_string(id)) {
            v.selectionKey = "general";
            v.port->applySelection("general", v.custom.Description, v.custom.Groups);
            v.current->setText(scenetext::currentLabel("通用"));
        }
        v.port->reportStatus(scenetext::deletedStatus(sceneName));
    }));
}

// Three paths: a service scene is saved first and applied only when the save succeeds, the custom
// scene is checked and stored in the window, and a built-in choice is applied at once.
void SceneView::onApply()
{
    const auto* opt = chosen();
    if (!opt)
        return;
    const auto label = opt->label;
    const auto key = opt->key;
    // Passing the groups through NewCustomScene gives a service scene's terms the same form as the
    // custom scene's.
    auto groups = meetingdomain::NewCustomScene("", meetingdomain::ParseTermGroups(terms->text())).Groups;
    if (opt->scene) {
        const auto n = core::trimmed(name->text());
        if (!sceneNameSavable(n)) {
            say(*contentMessage, scenetext::applyNameProblem());
            return;
        }
        if (!port)
            return;
        const auto desc = meetingdomain::NewCustomScene(description->text(), {}).Description;
        // Shows the terms as they are sent. The ordinary setText also runs the change handler,
        // which refreshes the coverage hint.
        terms->setText(meetingdomain::FormatTermGroups(groups));
        say(*contentMessage, std::string(scenetext::Saving));
        // Prevents a second apply, of this or another choice, while the save is under way.
        apply->disable();
        const auto id = opt->scene->ID;
        port->saveScene(id, n, desc, opt->scene->Template, groups,
            guarded([id](SceneView& v, const billing::MeetingScene& scene, const core::Error& err) {
                v.apply->enable();
                if (!err.ok()) {
                    v.say(*v.contentMessage, scenetext::saveFailed(err));
                    return;
                }
                // The service's answer replaces the local copy before the choices are rebuilt from
                // it. A scene with id 7 renamed from "A" to "B" is then selected by its new label
                // "B", while its key remains "scene:7".
                for (auto& s : v.scenes)
                    if (s.ID == id)
                        s = scene;
                v.contentMessage->setText("");
                v.rebuildSceneChoices(scene.Name);
                v.applyKey("scene:" + std::to_string(id), scene.Name);
            }));
        // The selection is left to the answer's handler, so a failed save leaves the earlier scene
        // in effect.
        return;
    }
    if (key == "custom") {
        auto candidate = meetingdomain::NewCustomScene(description->text(), meetingdomain::ParseTermGroups(terms->text()));
        // A description or a term group alone is enough. With neither, the previous custom scene
        // and selection stay as they were.
        if (candidate.Description.empty() && candidate.Groups.empty()) {
            say(*contentMessage, std::string(scenetext::CustomEmpty));
            return;
        }
        terms->setText(meetingdomain::FormatTermGroups(candidate.Groups));
        // Must come before applyKey, which sends the stored custom scene and not the entries'
        // text.
        custom = std::move(candidate);
        applyKey(key, label);
        return;
    }
    // Edits of the custom scene are kept along with a built-in choice.
    if (customLoaded)
        custom = meetingdomain::NewCustomScene(description->text(), meetingdomain::ParseTermGroups(terms->text()));
    applyKey(key, label);
}

// Puts a key into effect: records it, hands it to the port and updates the header. The custom
// description and groups go along with every key, so custom edits reach the port even when a
// built-in choice is applied.
void SceneView::applyKey(const std::string& key, const std::string& label)
{
    selectionKey = key;
    if (port)
        port->applySelection(key, custom.Description, custom.Groups);
    current->setText(scenetext::currentLabel(label));
    if (port)
        port->reportStatus(scenetext::switchedStatus(label));
}

} // namespace

// Main thread only. The local pointer ends with this call; from then on the window's closed
// handler keeps the view alive.
std::shared_ptr<toolkit::Window> createMeetingDomainConfigWindow(toolkit::Application& app,
    std::shared_ptr<MeetingScenePort> port)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto view = std::make_shared<SceneView>();
    view->port = std::move(port);
    return view->open(app);
}

MeetingSceneWindow::MeetingSceneWindow(toolkit::Application& app, std::shared_ptr<toolkit::Window> parent,
    std::shared_ptr<MeetingScenePort> port, DiagPrintFn diag)
    : m_app(app)
    , m_port(std::move(port))
    , m_diag(std::move(diag))
    , m_windows(std::move(parent))
{
}

// Closes a window that is still open, so it does not outlast the object that opened it.
MeetingSceneWindow::~MeetingSceneWindow() { m_windows.closeWindow(); }

void MeetingSceneWindow::toggleMeetingSceneWindow()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The callback creates the window when the toggle asks for one. The key is read here only for
    // the diagnostic line; the view reads the selection from the port itself.
    m_windows.Toggle([this] {
        const auto key = m_port ? m_port->currentSelection() : std::string("general");
        if (m_diag)
            m_diag(core::sprintf("meeting_domain_config_opened current=%q", key));
        return createMeetingDomainConfigWindow(m_app, m_port);
    });
}

} // namespace ui
