/*
 * Shows the install form, runs the install from it and offers to start the installed program.
 * runUI() creates the application, sets its look, builds the window and stays in the event loop
 * until the program quits. What the steps share sits in Parts: its state goes from Ready to
 * Installing, then to Done, or back to Ready after a failure, and stays Broken if the archive
 * cannot be opened. The install is a task that posts its progress and result through runOnMain().
 * Callbacks into Parts hold weak pointers, so one that comes after the window has gone does
 * nothing.
 */
#include "cmd/installer/InstallerWindow.h"

#include <cstdio>
#include <filesystem>

#include "cmd/installer/InstallerTheme.h"
#include "internal/core/Format.h"
#include "internal/core/TaskGroup.h"
#include "internal/installation/Installed.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"
#include "internal/platform/ChildProcess.h"
#include "toolkit/MainThread.h"
#include "toolkit/Layouts.h"
#include "toolkit/Text.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/ControlChannel.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/ProgressBar.h"
#include "toolkit/widget/Separator.h"

namespace installer {

namespace {

constexpr const char* fontEntry = "assets/fonts/NotoSansCJKsc-Regular.ttf";
// The application icon as the program looks for it: .ico, else .png.
constexpr const char* iconEntries[] = { "assets/app_icon/translation.ico", "assets/app_icon/translation.png" };

} // namespace

std::string sizeLine(std::uint64_t bytes)
{
    // 157286400 bytes divided by 1048576 give 150; anything under half a MiB shows as 0.
    return core::sprintf("需要约 %.0f MB 磁盘空间。", double(bytes) / 1048576.0);
}

void applyInstallerLook(toolkit::Application& app, const installation::Installer& installer)
{
    toolkit::ResourcePtr font;
    // An empty read leaves the font null, and the theme then falls back to its base fonts.
    if (std::string bytes = installation::readPayloadFile(installer.payload(), fontEntry); !bytes.empty())
        font = toolkit::makeResource("NotoSansCJKsc-Regular.ttf", std::move(bytes));
    app.setTheme(std::make_shared<InstallerTheme>(std::move(font)));
    for (const char* entry : iconEntries) {
        // The first entry that has bytes wins; when neither has, no icon is set.
        if (std::string bytes = installation::readPayloadFile(installer.payload(), entry); !bytes.empty()) {
            app.setIcon(toolkit::makeResource(std::filesystem::path(entry).filename().string(), std::move(bytes)));
            break;
        }
    }
    app.context().setDialogTexts({ .openFile = "打开文件", .openFolder = pickerTitle, .open = "打开",
        .choose = "选择", .cancel = "取消", .ok = "确定", .yes = "是", .no = "否", .error = "错误" });
}

// Owned through a shared_ptr so that callbacks can hold weak pointers to it. The buttons belong to
// Parts, so a strong pointer captured in their handlers would form a cycle and keep it alive for
// good.
struct InstallerWindow::Parts : std::enable_shared_from_this<Parts> {
    Parts(toolkit::Application& a, const installation::Installer& i, std::function<void()> q)
        : app(a)
        , installer(i)
        , quit(std::move(q))
    {
    }

    toolkit::Application& app;
    const installation::Installer& installer;
    std::function<void()> quit;
    std::shared_ptr<toolkit::Window> window;
    // Broken until build() has got through, so its early return needs no state change of its own.
    State state = State::Broken;
    std::string folder; // the folder of the install under way or done

    std::shared_ptr<toolkit::Entry> entry;
    std::shared_ptr<toolkit::Button> change, cancel, install;
    std::shared_ptr<toolkit::Check> desktop, open;
    std::shared_ptr<toolkit::ProgressBar> progress;
    std::shared_ptr<toolkit::Label> status;
    std::shared_ptr<toolkit::FileDialog> picker;
    // The install task; the window stops it before its parts go.
    core::TaskGroup tasks;
    // The window is going: a stopped install's end shows nothing.
    bool ending = false;

    void build();
    void setFormEnabled(bool enabled);
    void pickFolder();
    void startInstall();
    void installEnded(const core::Result<>& result);
    void finish();
    void endProgram()
    {
        if (quit)
            quit();
    }
};

// Kept apart from the constructor because weak_from_this() gives an empty pointer until a
// shared_ptr owns the object.
void InstallerWindow::Parts::build()
{
    window = app.newWindow(windowTitle);
    window->resize({ 600, 400 });
    window->setFixedSize(true);
    window->centerOnScreen();

    auto heading = std::make_shared<toolkit::Text>(std::string(installation::productName), toolkit::Color { 255, 255, 255, 255 });
    heading->textSize = 26;
    heading->style.bold = true;
    auto subtitle = toolkit::Label::make(core::sprintf("实时语音识别与多语言同传翻译\u3000v%s", installer.version()));

    // On failure the form's widgets stay null. No button is made either, so no handler can reach
    // them, and the state stays Broken.
    auto archive = installation::openPayload(installer.payload());
    if (!archive) {
        // Nothing to install: only what went wrong.
        auto error = toolkit::Label::make(archive.error().message());
        error->setWrapping(toolkit::TextWrap::Word);
        window->setContent(toolkit::newPadded({ toolkit::newVBox({ heading, error }) }));
        return;
    }
    const std::uint64_t size = installation::payloadSize(*archive);
    status = toolkit::Label::make("");
    status->setWrapping(toolkit::TextWrap::Word);

    std::string start = installation::DefaultDir(installer.environment());
    // A recorded installation replaces the default folder as the suggestion, which makes the
    // install an upgrade in place; the user can still change it.
    const installation::Installation found = installation::Installed(installer.entry());
    if (found.found) {
        status->setText(core::sprintf("这台电脑已经装了 v%s，安装后直接升级到 v%s，软件设置和登录信息都会保留。",
            found.version, installer.version()));
        start = found.location;
    }

    std::weak_ptr<Parts> weak = weak_from_this();
    entry = toolkit::Entry::make();
    entry->setText(start);
    change = toolkit::Button::make("更改…", [weak] {
        if (auto p = weak.lock())
            p->pickFolder();
    });
    desktop = toolkit::Check::make("在桌面创建快捷方式");
    desktop->setChecked(true);
    open = toolkit::Check::make("安装完成后打开软件");
    open->setChecked(true);
    auto sizeText = toolkit::Label::make(sizeLine(size));
    progress = toolkit::ProgressBar::make();
    progress->hide();
    cancel = toolkit::Button::make("取消", [weak] {
        if (auto p = weak.lock())
            p->endProgram();
    });
    cancel->setImportance(toolkit::Importance::Danger);
    install = toolkit::Button::make("安装", [weak] {
        if (auto p = weak.lock())
            p->startInstall();
    });
    install->setImportance(toolkit::Importance::High);

    auto location = toolkit::newBorder(nullptr, nullptr, toolkit::Label::make("安装位置"), change, { entry });
    auto buttons = toolkit::newHBox({ toolkit::Spacer::make(), cancel, install });
    window->setContent(toolkit::newPadded({ toolkit::newVBox({ heading, subtitle, toolkit::Separator::make(), location,
        sizeText, desktop, open, progress, status, toolkit::Spacer::make(), buttons }) }));
    // Set last, when all the widgets that startInstall() uses exist.
    state = State::Ready;
}

void InstallerWindow::Parts::setFormEnabled(bool enabled)
{
    // The casts give the braced list one element type, which the loop needs to deduce it from
    // different widget classes. A new input of the form belongs in this list, or it stays editable
    // during an install.
    for (toolkit::DisableableWidget* w : { static_cast<toolkit::DisableableWidget*>(install.get()),
             static_cast<toolkit::DisableableWidget*>(cancel.get()), static_cast<toolkit::DisableableWidget*>(change.get()),
             static_cast<toolkit::DisableableWidget*>(entry.get()), static_cast<toolkit::DisableableWidget*>(desktop.get()),
             static_cast<toolkit::DisableableWidget*>(open.get()) })
        w->setDisabled(!enabled);
}

void InstallerWindow::Parts::pickFolder()
{
    std::weak_ptr<Parts> weak = weak_from_this();
    // The picker opens where the folder shown lies, or the nearest folder
    // above it that exists.
    std::filesystem::path start = std::filesystem::path(entry->text()).parent_path();
    // With an error code, a folder that cannot be examined counts as not a directory instead of
    // throwing.
    std::error_code ec;
    // With /opt/apps/Product shown and no /opt/apps, this goes from /opt/apps to /opt. The last
    // condition ends the walk at the root, which is its own parent; a bare relative name has an
    // empty parent and skips the loop.
    while (!start.empty() && !std::filesystem::is_directory(start, ec) && start != start.parent_path())
        start = start.parent_path();
    picker = toolkit::FileDialog::newFolderOpen(
        [weak](core::Result<std::optional<std::filesystem::path>> chosen) {
            auto p = weak.lock();
            if (!p)
                return;
            // Dropped before the result is looked at, so folderPicker() gives null after a cancel
            // or an error too.
            p->picker.reset();
            // Three cases leave the entry as it was: a failed dialog, no choice, and an empty
            // path.
            if (chosen && *chosen && !(*chosen)->empty())
                p->entry->setText(installation::NormalizeDir((*chosen)->string()));
        },
        *window);
    // Checked again because the walk can end on an empty path; the picker then keeps its own
    // starting place.
    if (std::filesystem::is_directory(start, ec))
        picker->setLocation(start);
    picker->show();
}

void InstallerWindow::Parts::startInstall()
{
    // Stops a second install while one is running, since the state leaves Ready before the task
    // starts.
    if (state != State::Ready)
        return;
    // The normalized folder is written back so that the user sees the one really used; finish()
    // later starts the program from it.
    folder = installation::NormalizeDir(entry->text());
    entry->setText(folder);
    setFormEnabled(false);
    progress->setValue(0);
    progress->show();
    status->setText("正在安装…");
    state = State::Installing;

    std::weak_ptr<Parts> weak = weak_from_this();
    const installation::Installer& inst = installer;
    // The form's values are copied here, so the task never reads a widget. The installer can go by
    // reference because it must outlive the window, whose destructor stops the task.
    const std::string target = folder;
    const bool link = desktop->checked();
    tasks.start("installer.install", [weak, &inst, target, link](std::stop_token stop) {
        auto result = inst.installTo(target, link,
            [weak](std::uint64_t written, std::uint64_t total) {
                // 30 of 120 bytes give 0.25. A total of zero counts as complete, which avoids
                // dividing zero by zero.
                const double fraction = total > 0 ? double(written) / double(total) : 1.0;
                toolkit::runOnMain([weak, fraction] {
                    // The state check drops progress that arrives once the install has ended, so
                    // it cannot move the bar back.
                    if (auto p = weak.lock(); p && p->state == State::Installing)
                        p->progress->setValue(fraction);
                });
            },
            stop);
        // The result is captured by value because the task's own copy is gone by the time the main
        // thread may run this.
        toolkit::runOnMain([weak, result] {
            if (auto p = weak.lock())
                p->installEnded(result);
        });
    });
}

void InstallerWindow::Parts::installEnded(const core::Result<>& result)
{
    if (state != State::Installing || ending)
        return;
    // A failure brings the form back with its folder and ticks untouched, so the user can correct
    // something and try again.
    if (!result) {
        progress->hide();
        status->setText("");
        setFormEnabled(true);
        state = State::Ready;
        toolkit::showInformation("没有装好", result.error().message(), *window);
        return;
    }
    state = State::Done;
    progress->setValue(1);
    status->setText("安装完成。以后可以从桌面或应用程序菜单的「沐澜声AI同传翻译」打开软件。");
    // Only this option and the install button come back to life; the folder, the desktop link and
    // cancel no longer have anything to act on.
    open->enable();
    std::weak_ptr<Parts> weak = weak_from_this();
    auto label = [weak](bool ticked) {
        if (auto p = weak.lock())
            p->install->setText(ticked ? "完成并打开软件" : "完成");
    };
    open->setChangeHandler(label);
    // Called once by hand so the caption fits the current tick before the user changes it.
    label(open->checked());
    // Replaces the handler that starts an install: from here on the same button finishes the
    // program. It is enabled only after the swap.
    install->setTapHandler([weak] {
        if (auto p = weak.lock())
            p->finish();
    });
    install->enable();
}

void InstallerWindow::Parts::finish()
{
    if (open->checked()) {
        // The program is started with its own folder as the working directory.
        const std::filesystem::path dir = folder;
        // The started program gets no channel of ours: its socket does not
        // reach it, so neither may the variable naming it.
        auto env = installer.environment().without(toolkit::test::controlChannelFdVariable);
        (void)platform::spawnDetached({ (dir / installation::mainProgramName).string() }, dir, env);
    }
    // Reached whether or not a program was to be opened.
    endProgram();
}

InstallerWindow::InstallerWindow(toolkit::Application& app, const installation::Installer& installer, std::function<void()> quit)
    : m_parts(std::make_shared<Parts>(app, installer, std::move(quit)))
{
    m_parts->build();
    std::weak_ptr<Parts> weak = m_parts;
    // Set for a Broken window as well, where closing is the only way out.
    m_parts->window->setOnClosed([weak] {
        if (auto p = weak.lock())
            p->endProgram();
    });
}

InstallerWindow::~InstallerWindow()
{
    // The order matters. The flag goes up first, so that the result of a stopped install is
    // ignored; then the task is stopped while the parts it reports to still exist. The window
    // closes last, after quit is emptied, because its closed handler calls endProgram().
    m_parts->ending = true;
    m_parts->tasks.stopAll();
    // Going away is not the user ending the program.
    m_parts->quit = {};
    m_parts->window->close();
}

toolkit::Window& InstallerWindow::window() { return *m_parts->window; }

InstallerWindow::State InstallerWindow::state() const { return m_parts->state; }

std::shared_ptr<toolkit::FileDialog> InstallerWindow::folderPicker() const { return m_parts->picker; }

int runUI(const installation::Installer& installer, core::Clock& clock)
{
    auto created = toolkit::Application::create("com.simultalk.installer", clock, installer.environment());
    if (!created) {
        std::fprintf(stderr, "%s: %s\n", windowTitle, created.error().message().c_str());
        return 1;
    }
    auto& app = **created;
    applyInstallerLook(app, installer);
    // Declared after the application, so it is destroyed first and its destructor can still use
    // the toolkit.
    InstallerWindow window(app, installer, [&app] { app.quit(); });
    auto channel = toolkit::test::ControlChannel::openFromEnvironment(installer.environment());
    // Declared after the channel so that it goes before it: the frame callback uses the channel by
    // reference.
    core::Subscription served;
    if (channel)
        served = app.driver().addFrameCallback([&] { channel->serveFrame(app); });
    window.window().show();
    app.run();
    return 0;
}

} // namespace installer
