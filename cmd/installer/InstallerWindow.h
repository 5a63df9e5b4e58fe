#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/installation/Payload.h"
#include "toolkit/Application.h"

namespace toolkit {
class FileDialog;
}

// The installer's window: what will be installed and where, the two
// options, the install with its progress, and the way into the installed
// program. Built on any application (the installer's own, or a test's).
namespace installer {

inline constexpr const char* windowTitle = "沐澜声AI同传翻译 安装程序";
inline constexpr const char* pickerTitle = "选择安装位置（会在里面建一个\"沐澜声AI同传翻译\"文件夹）";

// "需要约 N MB 磁盘空间。" for `bytes` to install, N rounded to whole MiB.
std::string sizeLine(std::uint64_t bytes);

// The installer's application look: its theme with the archive's interface
// font, the archive's icon, and Chinese dialog texts.
void applyInstallerLook(toolkit::Application& app, const installation::Installer& installer);

class InstallerWindow {
public:
    enum class State { Broken, Ready, Installing, Done };

    // `quit` ends the program ("取消", the finishing button, closing).
    // `installer` must outlive the window.
    InstallerWindow(toolkit::Application& app, const installation::Installer& installer, std::function<void()> quit);
    // Stops an install in progress (its current file is never left half
    // written) and waits for it.
    ~InstallerWindow();
    InstallerWindow(const InstallerWindow&) = delete;
    InstallerWindow& operator=(const InstallerWindow&) = delete;

    toolkit::Window& window();
    State state() const;
    // The folder picker while it is open, else null.
    std::shared_ptr<toolkit::FileDialog> folderPicker() const;

    struct Parts;

private:
    std::shared_ptr<Parts> m_parts;
};

// The whole windowed installer: the application, the look, the window, the
// test control channel when one is handed down, the event loop. Gives the
// program's exit code.
int runUI(const installation::Installer& installer, core::Clock& clock);

} // namespace installer
