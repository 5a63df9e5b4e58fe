/*
 * Lets the operator choose a script file and hands back its path or its parsed content. pick asks
 * the native dialog in a background task and falls back to openToolkitDialog; read parses a given
 * path in another task. Tasks hold the window weakly and post their answers through
 * postToScriptWindow, so the callbacks touch the window on its own thread. When the window has
 * gone or the work is stopped, the callback is simply not called.
 */
#include "internal/ui/scriptwindow/ScriptFileChooser.h"

#include <filesystem>
#include <utility>

#include "internal/core/Format.h"
#include "internal/meetingplan/MeetingPlan.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/scriptwindow/ScriptWindow.h"
#include "internal/ui/scriptwindow/ScriptWindowTexts.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/MainThread.h"

namespace ui {

ScriptFileChooser::ScriptFileChooser(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
    std::weak_ptr<SpeechScriptWindow> window)
    : m_manager(std::move(manager))
    , m_parts(std::move(parts))
    , m_window(std::move(window))
{
}

// An empty result means no preferred folder, for instance when no script is loaded or its path is
// empty.
std::string ScriptFileChooser::initialFolder() const
{
    auto script = m_manager->script();
    if (!script || script->Path.empty())
        return {};
    const std::filesystem::path path(script->Path);
    if (meetingplan::IsPlanScript(m_parts.environment, path))
        return {};
    std::error_code ec;
    const auto folder = path.parent_path();
    // The error_code form returns false instead of throwing, so a folder that was removed or
    // cannot be reached also yields the empty result.
    return std::filesystem::is_directory(folder, ec) ? folder.string() : std::string();
}

void ScriptFileChooser::pick(const std::string& title, std::function<void(const std::string& path)> chosen)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_parts.ctl) {
        openToolkitDialog(std::move(chosen));
        return;
    }
    // Folder and owner are looked up here, before the task starts, because they read the manager
    // and the window from the UI thread.
    const auto folder = initialFolder();
    std::weak_ptr<SpeechScriptWindow> weak = m_window;
    const auto view = m_window.lock();
    windowctl::WindowId owner = view ? view->window().get() : nullptr;
    runScriptWindowWork(m_parts, *m_manager, "speech_script_pick_file",
        [weak, manager = m_manager, ctl = m_parts.ctl, owner, title, folder, chosen = std::move(chosen)](std::stop_token stop) {
            if (weak.expired())
                return;
            auto picked = ctl->OpenFile(
                owner, title, "讲稿（Word 或文本） (*.docx;*.txt;*.md)", { "*.docx", "*.txt", "*.md" }, folder, stop);
            // Checked before the answer is read, so a stopped dialog is not mistaken for one that
            // could not open, which would bring up the toolkit's dialog.
            if (stop.stop_requested())
                return;
            // The answer has two layers: an empty outer one means the native dialog failed and the
            // toolkit's takes over, an empty inner one means the operator cancelled.
            if (!picked) {
                postToScriptWindow(*manager, weak, [chosen](SpeechScriptWindow& w) { w.files().openToolkitDialog(chosen); });
                return;
            }
            if (*picked)
                postToScriptWindow(*manager, weak, [chosen, path = **picked](SpeechScriptWindow&) { chosen(path); });
        });
}

void ScriptFileChooser::openToolkitDialog(std::function<void(const std::string& path)> chosen)
{
    const auto view = m_window.lock();
    auto w = view ? view->window() : nullptr;
    if (!w)
        return;
    std::weak_ptr<SpeechScriptWindow> weak = m_window;
    auto dialog = toolkit::FileDialog::newFileOpen(
        [weak, chosen = std::move(chosen)](core::Result<std::optional<std::filesystem::path>> answer) {
            // The window can close while the dialog is up, so it is looked up again before a
            // message or `chosen` is run.
            auto self = weak.lock();
            if (!self || !self->window())
                return;
            if (!answer) {
                self->showScriptMessage("读取失败：" + answer.error().message());
                return;
            }
            if (*answer)
                chosen((*answer)->string());
        },
        *w);
    dialog->setFilter({ ".docx", ".txt", ".md" });
    // Where the native dialog would have started.
    if (auto folder = initialFolder(); !folder.empty())
        dialog->setLocation(folder);
    dialog->resize({ SpeechScriptWindow::FileDialogWidth, SpeechScriptWindow::FileDialogHeight });
    dialog->show();
    // A weak reference does not keep the dialog alive; dialog() gives null once it is gone.
    m_dialog = dialog;
}

void ScriptFileChooser::read(const std::string& path, std::function<void(core::Result<speechscript::Script>)> then)
{
    // A long paragraph document takes a while to read: the window stays live.
    const auto view = m_window.lock();
    if (!view)
        return;
    view->showScriptMessage(core::sprintf("正在读取「%s」…", scriptBaseName(path)));
    std::weak_ptr<SpeechScriptWindow> weak = m_window;
    runScriptWindowWork(m_parts, *m_manager, "speech_script_read_file",
        [weak, manager = m_manager, path, closing = view->closing(), then = std::move(then)](std::stop_token quit) mutable {
        // Read for the window alone: its close stops the reading, and a quit
        // stops it as the close would.
        std::stop_callback onQuit(quit, [&closing] { closing.request_stop(); });
        // The posted lambda is const, but the result behind the shared pointer is not, so it can
        // still be moved into `then`.
        auto parsed = std::make_shared<core::Result<speechscript::Script>>(parseScriptFile(path, closing.get_token()));
        if (closing.stop_requested())
            return;
        postToScriptWindow(*manager, weak, [parsed, then](SpeechScriptWindow& w) {
            // The progress text is cleared before `then` runs, so a message that `then` shows is
            // not wiped.
            w.showScriptMessage("");
            then(std::move(*parsed));
        });
    });
}

} // namespace ui
