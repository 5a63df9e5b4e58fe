/*
 * Lays out the script mode window and wires its buttons, dialogs and keys to the shared manager.
 * Handlers change the manager's state, and refreshScriptWindow then redraws captions, status,
 * progress and the unit list from what the manager reports. Appending and analysing run as jobs
 * off the window and come back through postToScriptWindow, which finds the window again by weak
 * pointer. createSpeechScriptWindow is the way in: build takes weak pointers to the view, so a
 * shared_ptr must own the view before build runs.
 */
#include "internal/ui/scriptwindow/ScriptWindow.h"

#include <utility>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/TaskRunner.h"
#include "internal/ui/look/PopupCard.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/scriptwindow/ImportLanguages.h"
#include "internal/ui/scriptwindow/ScriptFileChooser.h"
#include "internal/ui/scriptwindow/ScriptUnitPane.h"
#include "internal/ui/scriptwindow/ScriptWindowTexts.h"
#include "internal/ui/scriptwindow/UnitEditDialog.h"
#include "internal/ui/scriptwindow/UnitPane.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Accordion.h"

namespace ui {

namespace {

constexpr std::string_view WindowTaskSource = "speech_script_window";

std::shared_ptr<toolkit::Label> wrapped(std::string text, toolkit::Importance importance = toolkit::Importance::Medium)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setWrapping(toolkit::TextWrap::Word);
    l->setImportance(importance);
    return l;
}

// The state is written into the caption as well as the colour: 讲稿模式 switched on reads 讲稿模式：开 in
// high importance. The caption is rebuilt from the bare name each time, so states do not pile up.
void setToggle(toolkit::Button& b, std::string_view caption, bool on)
{
    b.setText(std::string(caption) + (on ? "：开" : "：关"));
    b.setImportance(on ? toolkit::Importance::High : toolkit::Importance::Medium);
}

} // namespace

// The weak pointer is locked only inside the posted task, so a job that finishes late does not
// extend the window's life. The view may still be held by someone after its window closed, hence
// the second test on window().
void postToScriptWindow(const SpeechScriptManager& manager, std::weak_ptr<SpeechScriptWindow> window,
    std::function<void(SpeechScriptWindow&)> task)
{
    auto guarded = [weak = std::move(window), task = std::move(task)] {
        auto self = weak.lock();
        if (self && self->window())
            task(*self);
    };
    // Without a host there is no queue, so the task runs at once on the calling thread. The caller
    // must then already be on the UI thread, because showScriptMessage and refreshScriptWindow
    // assert it.
    if (ScriptHostPort* host = manager.host())
        host->post(WindowTaskSource, std::move(guarded));
    else
        guarded();
}

void runScriptWindowWork(const ScriptWindowParts& parts, SpeechScriptManager& manager, std::string_view name,
    std::function<void(std::stop_token)> work)
{
    // The name is copied into a string of its own, so the job does not depend on the storage
    // behind the caller's view.
    manager.runJob(parts.runner, std::string(name), std::move(work));
}

// Only stores its arguments. The widgets, m_files and m_units stay null until build runs, and
// weak_from_this would still be empty here.
SpeechScriptWindow::SpeechScriptWindow(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
    ScriptWindowRegister reg)
    : m_manager(std::move(manager))
    , m_parts(std::move(parts))
    , m_register(std::move(reg))
{
}

std::shared_ptr<SpeechScriptWindow> createSpeechScriptWindow(toolkit::Application& app,
    std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts, ScriptWindowRegister reg)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto view = std::make_shared<SpeechScriptWindow>(std::move(manager), std::move(parts), std::move(reg));
    // Must follow make_shared: build calls shared_from_this, which throws while no shared_ptr owns
    // the view.
    view->build(app);
    return view;
}

namespace {

// Every handler reaches the window weakly: a tap that races the close finds
// nothing to do.
std::function<void()> weakly(std::weak_ptr<SpeechScriptWindow> weak, void (SpeechScriptWindow::*fn)())
{
    return [weak = std::move(weak), fn] {
        // The lock also keeps the view alive for the length of the call, even if the handler
        // closes the window.
        if (auto self = weak.lock())
            (self.get()->*fn)();
    };
}

} // namespace

// The script mode switches, the speaker switch when the shell offers one,
// the restart and the language settings.
std::shared_ptr<toolkit::Container> SpeechScriptWindow::buildToggleRow()
{
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    ScriptHostPort* host = m_manager->host();
    // Created without a caption, like the other toggles; refreshScriptWindow writes it. The
    // handler flips the flag in the manager and leaves the button itself alone, so the caption
    // follows the manager's state and not the tap.
    m_enabledToggle = toolkit::Button::make("", [weak] {
        if (auto self = weak.lock())
            self->m_manager->setEnabled(!self->m_manager->enabled());
    });
    m_strictToggle = toolkit::Button::make("", [weak] {
        if (auto self = weak.lock())
            self->m_manager->setStrict(!self->m_manager->strict());
    });
    std::vector<toolkit::ObjectPtr> toggles { m_enabledToggle, m_strictToggle };
    // Without the switch m_hideToggle stays null, which refreshScriptWindow tests before it
    // touches the button.
    if (host && host->hasSpeakerSwitch()) {
        m_hideToggle = toolkit::Button::make("", [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            ScriptHostPort* h = self->m_manager->host();
            h->setSpeakerHidden(!h->speakerHidden());
            // The hidden state belongs to the host and not to the manager, so the handler redraws
            // the caption itself.
            self->refreshScriptWindow();
        });
        toggles.push_back(m_hideToggle);
    }
    toggles.push_back(toolkit::Button::makeWithIcon("从头开始", "media-skip-previous", [weak] {
        if (auto self = weak.lock()) {
            self->m_manager->resetProgress();
            self->showScriptMessage("已回到稿子开头。");
        }
    }));
    toggles.push_back(
        toolkit::Button::makeWithIcon("语言设置", "settings", weakly(weak, &SpeechScriptWindow::languageSettings)));
    // Counted before the vector is moved into the grid, since a moved-from vector no longer tells
    // its size. Enabled, strict, restart and language settings make 4; the speaker switch makes 5.
    m_toggleCells = static_cast<int>(toggles.size());
    return toolkit::newGrid(m_toggleCells, std::move(toggles));
}

// Pushing units by hand: the selected one, the next one, tracking from one.
std::shared_ptr<toolkit::Container> SpeechScriptWindow::buildPushRow()
{
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    auto on = [weak](void (SpeechScriptWindow::*fn)()) { return weakly(weak, fn); };
    return toolkit::newGrid(4,
        {
            toolkit::Button::makeWithIcon("显示这一段", "visibility", on(&SpeechScriptWindow::pushSelected)),
            toolkit::Button::makeWithIcon("从这一段开始跟踪", "media-play", on(&SpeechScriptWindow::trackFromSelected)),
            toolkit::Button::makeWithIcon("修改这一段", "document-create", on(&SpeechScriptWindow::editSelected)),
            [&] {
                // Built in a lambda called on the spot because its importance has to be set before
                // it goes into the initializer list.
                auto next = toolkit::Button::makeWithIcon("显示下一段", "media-fast-forward", on(&SpeechScriptWindow::pushNext));
                next->setImportance(toolkit::Importance::High);
                return next;
            }(),
        });
}

// Creates the widgets first, then the window, and only then hands out the refresh and fills the
// texts, because a refresh uses all of them. The handlers capture the view weakly; the close
// callback is the one strong reference.
void SpeechScriptWindow::build(toolkit::Application& app)
{
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    m_files = std::make_unique<ScriptFileChooser>(m_manager, m_parts, weak);
    auto on = [weak](void (SpeechScriptWindow::*fn)()) { return weakly(weak, fn); };

    m_scriptLine = wrapped({});
    auto actions = toolkit::newGrid(5,
        {
            toolkit::Button::makeWithIcon("导入讲稿", "folder-open", on(&SpeechScriptWindow::importScript)),
            toolkit::Button::makeWithIcon("追加讲稿", "content-add", on(&SpeechScriptWindow::appendScript)),
            toolkit::Button::makeWithIcon("AI 整理稿子", "search", on(&SpeechScriptWindow::analyzeScript)),
            toolkit::Button::makeWithIcon("导出为模板", "document-save", on(&SpeechScriptWindow::exportTemplate)),
            toolkit::Button::makeWithIcon("清空讲稿", "delete", on(&SpeechScriptWindow::clearScript)),
        });

    auto toggleRow = buildToggleRow();

    m_status = wrapped({}, toolkit::Importance::Low);
    auto retry = toolkit::Button::makeWithIcon("重新提前翻译", "view-refresh", [weak] {
        if (auto self = weak.lock())
            self->m_manager->retryPretranslations();
    });
    auto statusRow = toolkit::newBorder(nullptr, nullptr, nullptr, retry, { m_status });

    m_progress = toolkit::ProgressBar::make();
    m_stop = toolkit::Button::make("停止", [weak] {
        if (auto self = weak.lock())
            self->m_manager->stop();
    });
    // The row, the bar and the stop button are kept as members so that refreshProgress can show
    // and hide them together.
    m_progressRow = toolkit::newBorder(nullptr, nullptr, nullptr, m_stop, { m_progress });

    auto help = toolkit::Accordion::make({ toolkit::AccordionItem {
        .title = "使用说明", .detail = wrapped(speechScriptHelpText(), toolkit::Importance::Low), .open = false } });

    // Hidden until showScriptMessage gets a text, so an empty line takes no room in the header.
    m_message = wrapped({});
    m_message->hide();

    auto header = toolkit::newVBox({ m_scriptLine, actions, toggleRow, statusRow, m_progressRow, help, m_message });

    auto bottom = buildPushRow();

    auto w = app.newWindow("讲稿模式");
    // The pane reports back through this callback, so the whole window is redrawn and not just the
    // list.
    m_units = std::make_shared<ScriptUnitPane>(m_manager, [weak] {
        if (auto self = weak.lock())
            self->refreshScriptWindow();
    });
    w->setContent(toolkit::newBorder(header, bottom, nullptr, nullptr, { m_units->build() }));
    w->resize({ Width, Height });
    // A presenter remote sends Page Down or the right arrow.
    w->canvas().onTypedKey = [weak](const toolkit::KeyEvent& e) {
        if (e.name != "Right" && e.name != "Next")
            return;
        if (auto self = weak.lock())
            self->pushNext();
    };
    // The window owns its view from here: the view holds the window weakly.
    w->setOnClosed([self = shared_from_this()] {
        // Stop is requested first, so that a file still being read for this window is given up.
        // The registered refresh is then replaced by an empty function, and an open import card is
        // hidden and released.
        self->m_closing.request_stop();
        if (self->m_register)
            self->m_register({});
        if (self->m_card && self->m_card->popup())
            self->m_card->popup()->hide();
        self->m_card.reset();
    });
    // Has to be set before the first refresh: refreshScriptWindow returns early while window() is
    // empty, and the window would open with blank captions. Being weak, it makes no ownership
    // cycle with the close callback.
    m_window = w;

    // The register function is optional. What it receives holds the view weakly, so a refresh kept
    // too long does nothing.
    if (m_register) {
        m_register([weak] {
            if (auto self = weak.lock())
                self->refreshScriptWindow();
        });
    }
    refreshScriptWindow();
}

void SpeechScriptWindow::refreshScriptWindow()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!window())
        return;
    // One pointer is held for the whole redraw, so the script stays alive while the line is
    // composed from it.
    auto script = m_manager->script();
    // The tuple holds the note, the busy flag and the analysed flag, in this order; analyzeScript
    // reads the second by index.
    const auto [aiNote, aiBusy, analysed] = m_manager->aiStatus();
    m_scriptLine->setText(speechScriptLine(script.get(), script ? m_manager->sourceFiles() : std::vector<std::string>(),
        analysed, m_manager->spoken()));
    setToggle(*m_enabledToggle, "讲稿模式", m_manager->enabled());
    setToggle(*m_strictToggle, "只显示稿内内容", m_manager->strict());
    // The button exists only if the manager had a host with a speaker switch during build, which
    // is why host() is used here without a test.
    if (m_hideToggle)
        setToggle(*m_hideToggle, "隐藏原文窗口", m_manager->host()->speakerHidden());
    m_status->setText(speechScriptStatusText(aiNote, m_manager->pretranslationNote(), m_manager->stateNote()));
    refreshProgress();

    m_units->refresh();
    // Wrapped texts may now take more or fewer lines and the progress row may have come or gone,
    // so positions are worked out again.
    if (auto w = window())
        w->canvas().requestRelayout();
}

// Adds up the running jobs into one bar: entries of 3 out of 10 and 1 out of 5 show as 4 out of
// 15.
void SpeechScriptWindow::refreshProgress()
{
    int done = 0;
    int total = 0;
    for (const auto& p : m_manager->progress()) {
        done += p.done;
        total += p.total;
    }
    // Whether work is running depends on the list having entries and not on the total, so a job
    // that does not know its total yet still shows the bar and the stop button.
    const bool running = !m_manager->progress().empty();
    for (const toolkit::ObjectPtr& o : { toolkit::ObjectPtr(m_progressRow), toolkit::ObjectPtr(m_progress), toolkit::ObjectPtr(m_stop) }) {
        if (running)
            o->show();
        else
            o->hide();
    }
    if (!running)
        return;
    // A total of 0 would give a range without length, so the bar then runs from 0 to 1.
    m_progress->setRange(0, total > 0 ? total : 1);
    m_progress->setValue(done);
}

void SpeechScriptWindow::showScriptMessage(const std::string& text)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Kept beside the label for message(). An empty text both clears the message and hides its
    // line.
    m_messageText = text;
    m_message->setText(text);
    if (text.empty())
        m_message->hide();
    else
        m_message->show();
}

// Last step of pushSelected and trackFromSelected, so the unit just acted on does not stay
// selected.
void SpeechScriptWindow::clearUnitSelection()
{
    m_units->clearSelection();
    refreshScriptWindow();
}

void SpeechScriptWindow::postScriptWindowTask(std::function<void()> task)
{
    // Dropped when the window is gone by the time the UI thread runs it.
    postToScriptWindow(*m_manager, weak_from_this(), [task = std::move(task)](SpeechScriptWindow&) { task(); });
}

// Import goes through three callbacks: choose a path, read and parse it, confirm the languages in
// the dialog. The window can close between any two, so each locks the weak pointer again. Nothing
// reaches the manager before the dialog is confirmed.
void SpeechScriptWindow::importScript()
{
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    m_files->pick("选择讲稿（Word 或 AI 整理好的文本）", [weak](const std::string& path) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_files->read(path, [weak](core::Result<speechscript::Script> parsed) {
            auto self = weak.lock();
            auto w = self ? self->window() : nullptr;
            if (!w)
                return;
            if (!parsed) {
                self->showScriptMessage("导入失败：" + parsed.error().message());
                return;
            }
            // Lets the dialog ask for a further file through the same chooser; once the view is
            // gone the request is ignored.
            auto picker = [weak](const std::string& title, std::function<void(const std::string&)> chosen) {
                if (auto s = weak.lock())
                    s->m_files->pick(title, std::move(chosen));
            };
            self->m_card = showSpeechScriptImportDialog(*w, self->m_manager, self->m_parts, std::move(*parsed),
                SpeechScriptImportMode::Import, picker,
                [weak](speechscript::Script script, std::vector<std::string> spoken, std::string note) {
                    auto self = weak.lock();
                    if (!self || !self->window())
                        return;
                    // The new script goes in before the selection is forgotten and the window
                    // redrawn. A selected index refers to the old script and would point at an
                    // unrelated unit in the new one.
                    self->m_manager->loadScript(std::move(script), spoken);
                    self->m_units->forgetSelection();
                    std::string text = "已导入。先在下面列表里核对各语言是不是一一对应；软件没读全时会自动用 AI 整理（上面会显示进度）。";
                    if (!note.empty())
                        text += "\n" + note;
                    self->showScriptMessage(text);
                    self->refreshScriptWindow();
                });
        });
    });
}

// Follows the same steps as importScript, but carries the path along and leaves the loading to
// appendStep, which does it in the background.
void SpeechScriptWindow::appendScript()
{
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    m_files->pick("选择要接在后面的讲稿", [weak](const std::string& path) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_files->read(path, [weak, path](core::Result<speechscript::Script> parsed) {
            auto self = weak.lock();
            auto w = self ? self->window() : nullptr;
            if (!w)
                return;
            if (!parsed) {
                // Unlike on import, a failed parse is not the end: the path and the error go on
                // without a script or dialog, and appendParsed decides the outcome.
                self->appendStep(path, std::nullopt, parsed.error(), {}, {});
                return;
            }
            auto picker = [weak](const std::string& title, std::function<void(const std::string&)> chosen) {
                if (auto s = weak.lock())
                    s->m_files->pick(title, std::move(chosen));
            };
            self->m_card = showSpeechScriptImportDialog(*w, self->m_manager, self->m_parts, std::move(*parsed),
                SpeechScriptImportMode::Append, picker,
                [weak, path](speechscript::Script script, std::vector<std::string> spoken, std::string note) {
                    if (auto self = weak.lock())
                        self->appendStep(path, std::move(script), {}, std::move(spoken), std::move(note));
                });
        });
    });
}

// Called with either a script and an empty error, or no script and the parse error. The message is
// set before the job starts, because without a runner the job runs at once and its result would be
// overwritten.
void SpeechScriptWindow::appendStep(std::string path, std::optional<speechscript::Script> script,
    core::Error parseError, std::vector<std::string> spoken, std::string note)
{
    const auto name = scriptBaseName(path);
    showScriptMessage("正在追加「" + name + "」…（软件没读全时会先用 AI 整理，要等一会儿）");
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    // The append stands even when the window closes meanwhile; only its
    // report is dropped.
    runScriptWindowWork(m_parts, *m_manager, "speech_script_append",
        [weak, manager = m_manager, path, script = std::move(script), parseError, spoken = std::move(spoken),
            note = std::move(note), name](std::stop_token) mutable {
        // Moving the script out is why the lambda is mutable, and it means the job can run only
        // once. The captured shared manager keeps it alive even after the window closed.
        auto appended = manager->appendParsed(path, std::move(script), parseError, spoken);
        std::string text = appended ? "已把「" + name + "」接在后面。请在下面列表里核对。" + (note.empty() ? "" : "\n" + note)
                                    : "追加失败：" + appended.error().message();
        postToScriptWindow(*manager, weak, [text](SpeechScriptWindow& w) {
            w.showScriptMessage(text);
            w.refreshScriptWindow();
        });
    });
}

// Refuses without a script and while an analysis is running, so a second tap does not start
// another job.
void SpeechScriptWindow::analyzeScript()
{
    if (!m_manager->script()) {
        showScriptMessage("先导入讲稿。");
        return;
    }
    if (std::get<1>(m_manager->aiStatus())) {
        showScriptMessage("AI 正在整理，请稍等。");
        return;
    }
    // Analysis may replace the script, after which the selected index could mean another unit.
    m_units->forgetSelection();
    showScriptMessage("AI 正在整理稿子，整理好了会自动换上（上面显示进度）。");
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    runScriptWindowWork(m_parts, *m_manager, "speech_script_analyze", [weak, manager = m_manager](std::stop_token) {
        manager->analyzeNow();
        postToScriptWindow(*manager, weak, [](SpeechScriptWindow& w) {
            // Takes away the waiting message whatever the outcome; the result shows in the status
            // line, which the refresh fills from the manager's AI note.
            w.showScriptMessage("");
            w.refreshScriptWindow();
        });
    });
}

void SpeechScriptWindow::exportTemplate()
{
    if (!m_manager->script()) {
        showScriptMessage("先导入讲稿。");
        return;
    }
    // Written directly on the UI thread, not as a job; on success the result holds the path, which
    // is shown and then revealed.
    auto written = m_manager->exportTemplate();
    if (!written) {
        showScriptMessage("导出失败：" + written.error().message());
        return;
    }
    showScriptMessage("已导出标准讲稿模板：" + *written);
    // Showing the file is a convenience: the path is on screen either way.
    if (m_parts.ctl)
        (void)m_parts.ctl->RevealInExplorer(*written);
}

// Asks first: nothing is cleared until the confirm button on the card is tapped.
void SpeechScriptWindow::clearScript()
{
    auto w = window();
    if (!w)
        return;
    if (!m_manager->script()) {
        showScriptMessage("现在没有讲稿。");
        return;
    }
    auto title = toolkit::Label::make("清空讲稿？");
    toolkit::TextStyle bold;
    bold.bold = true;
    title->setStyle(bold);
    auto text = wrapped("讲稿、改过的字、提前翻好的译文都会清掉，讲稿模式关闭。\nWord 文件不会动，以后要用重新导入就行。");
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    // The buttons are made before the card exists, so their handlers look up m_clearCard when
    // tapped instead of capturing it.
    auto cancel = newDismissButton("取消", [weak] {
        if (auto self = weak.lock(); self && self->m_clearCard)
            self->m_clearCard->hide();
    });
    auto confirm = toolkit::Button::make("清空", [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->m_clearCard)
            self->m_clearCard->hide();
        // Clears the manager before the selection and the redraw, so the refresh already finds no
        // script and shows the import hint.
        self->m_manager->clear();
        self->m_units->forgetSelection();
        self->showScriptMessage("已清空讲稿（Word 文件没动）。");
        self->refreshScriptWindow();
    });
    confirm->setImportance(toolkit::Importance::Success);
    m_clearCard = showModalCard(*w, toolkit::newVBox({ title, text, toolkit::newGrid(2, { cancel, confirm }) }), ClearCardWidth);
    refitPopupHeight(m_clearCard);
}

// Reuses the import dialog on the script already loaded, with an empty file picker. Of its result
// only the spoken languages are taken; the returned script and note are ignored.
void SpeechScriptWindow::languageSettings()
{
    auto w = window();
    auto script = m_manager->script();
    if (!w || !script) {
        showScriptMessage("先导入讲稿。");
        return;
    }
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    m_card = showSpeechScriptImportDialog(*w, m_manager, m_parts, *script, SpeechScriptImportMode::Languages, {},
        [weak](speechscript::Script, std::vector<std::string> spoken, std::string) {
            auto self = weak.lock();
            if (!self || !self->window())
                return;
            self->m_manager->setSpoken(spoken);
            self->showScriptMessage("已改好：讲者会说" + core::join(spoken, "、") + "。");
            self->refreshScriptWindow();
        });
}

// A negative index means no row is selected. When the push fails, the manager's reason is shown
// and the selection stays, so the operator can try again.
void SpeechScriptWindow::pushSelected()
{
    const std::int64_t unit = m_units->selected();
    if (unit < 0) {
        showScriptMessage("先在列表里点选一段。");
        return;
    }
    auto pushed = m_manager->push(unit);
    if (!pushed) {
        showScriptMessage(pushed.error().message());
        return;
    }
    showScriptMessage("");
    clearUnitSelection();
}

// Moves the tracking position without pushing the unit. The script is fetched only for the label
// in the message, which stays empty if there is none.
void SpeechScriptWindow::trackFromSelected()
{
    const std::int64_t unit = m_units->selected();
    if (unit < 0) {
        showScriptMessage("先在列表里点选一段。");
        return;
    }
    auto script = m_manager->script();
    m_manager->setPosition(unit);
    showScriptMessage("已从「" + (script ? script->Label(unit) : std::string()) + "」开始跟踪。");
    clearUnitSelection();
}

void SpeechScriptWindow::editSelected()
{
    auto w = window();
    auto script = m_manager->script();
    const std::int64_t unit = m_units->selected();
    // The upper bound matters because the script can be replaced while a row is selected: index 12
    // is no use in a script of 10 units.
    if (!w || !script || unit < 0 || unit >= static_cast<std::int64_t>(script->Units.size())) {
        showScriptMessage("先在列表里点选一段。");
        return;
    }
    std::weak_ptr<SpeechScriptWindow> weak = weak_from_this();
    showSpeechScriptEditDialog(*w, m_manager, *script, unit, [weak] {
        if (auto self = weak.lock())
            self->refreshScriptWindow();
    });
}

// Shared by the button and the remote's keys. It ignores the list selection; success clears an
// earlier message and failure shows the manager's reason.
void SpeechScriptWindow::pushNext()
{
    auto pushed = m_manager->pushNext();
    showScriptMessage(pushed ? std::string() : pushed.error().message());
}

} // namespace ui
