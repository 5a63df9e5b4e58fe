#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "internal/core/Task.h"
#include "internal/platform/ChildProcess.h"
#include "internal/platform/FileRevealer.h"
#include "internal/platform/WindowControl.h"

namespace toolkit {
class Driver;
class Window;
}

namespace ui {

// Window control on X11 for the toolkit's windows: a window id is the
// address of a toolkit::Window of `driver`. Every call runs on the main
// thread (runOnMainAndWait) and Xlib calls run under an error trap, so an X
// error comes back as an error value. Any thread; after the toolkit has shut
// down every call fails with platform::ErrToolkitGone.
class X11WindowControl final : public platform::WindowControl {
public:
    // `environment`: what the programs it starts (the file manager) start
    // from; nullopt: what this process was started with.
    X11WindowControl(toolkit::Driver& driver, platform::ProcessLauncher& launcher,
        std::optional<core::Environment> environment = std::nullopt);
    ~X11WindowControl() override;

    static platform::WindowId idOf(const toolkit::Window* w) { return w; }

    // The system's open-file dialog is stood in for by the toolkit's, at the
    // size the program's own file dialogs have.
    static constexpr float OpenFileDialogWidth = 780;
    static constexpr float OpenFileDialogHeight = 540;

    core::Result<> setBorderless(platform::WindowId w, bool on) override;
    core::Result<> setResizeWidthOnly(platform::WindowId w, bool on) override;
    core::Result<> setManualChangeCallback(platform::WindowId w, std::function<void()> fn) override;
    core::Result<> setFloating(platform::WindowId w, bool on) override;
    core::Result<> lower(platform::WindowId w) override;
    core::Result<> raiseAndFocus(platform::WindowId w) override;
    core::Result<> setBlend(platform::WindowId w, std::optional<platform::KeyColour> key, float opacity) override;
    core::Result<> setNoActivate(platform::WindowId w, bool on) override;
    core::Result<platform::NativeRect> outerRect(platform::WindowId w) override;
    core::Result<> setOuterRect(platform::WindowId w, std::optional<platform::NativePoint> pos,
        std::optional<platform::NativeSize> size) override;
    core::Result<platform::NativeWindowFacts> facts(platform::WindowId w) override;
    core::Result<platform::NativeRect> primaryWorkArea() override;
    core::Result<platform::NativeRect> workAreaFor(platform::WindowId w) override;
    core::Result<platform::NativePoint> cursorPosition() override;
    core::Result<std::optional<std::string>> openFile(const platform::OpenFileRequest& req) override;
    core::Result<> revealFile(const std::string& path) override;
    void setNativeGoneHandler(std::function<void(platform::WindowId)> fn) override;

private:
    // On the main thread: the live toolkit window behind `id` with its
    // native window, or the error.
    core::Result<toolkit::Window*> find(platform::WindowId id);
    template<class T, class Fn>
    core::Result<T> onMain(Fn&& fn);
    template<class T, class Fn>
    core::Result<T> withWindow(platform::WindowId id, Fn&& fn);

    toolkit::Driver& m_driver;
    platform::FileRevealer m_revealer;
    // Shared with the close handlers of the windows, which may outlive this.
    struct Watch {
        std::mutex mu;
        std::function<void(platform::WindowId)> gone;
        std::set<platform::WindowId> watched; // main thread only
    };
    std::shared_ptr<Watch> m_watch = std::make_shared<Watch>();
};

} // namespace ui
