#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/platform/WindowControl.h"

namespace platform {

// Window control in memory: windows are registered by the test, every call
// is recorded as a line ("setFloating w1 1"), and any operation can be made
// to fail. Safe from any thread.
class FakeWindowControl final : public WindowControl {
public:
    struct Window {
        std::string name;
        bool ready = false; // the native window exists
        NativeWindowFacts facts;
        bool borderless = false, widthOnly = false, floating = false, noActivate = false;
        std::function<void()> manualChange;
        std::optional<KeyColour> key;
        float opacity = 1;
    };

    // Registers a window (not ready) under a name used in the call lines.
    void add(WindowId w, std::string name);
    // On, a window nobody registered becomes a ready one named "window" at
    // its first call, as a desktop makes every window the program shows.
    // Off (the default), its calls fail as an unknown window's do.
    void adoptUnknownWindows(bool on);
    // Makes the native window exist (or go away, which calls the gone handler).
    void setReady(WindowId w, bool ready);
    void setFacts(WindowId w, NativeWindowFacts f);
    // Every later call of `op` fails with `err` (an empty error clears it).
    void failOp(const std::string& op, core::Error err);
    void setCursor(NativePoint p);
    void setWorkAreas(NativeRect primary, NativeRect forWindows);
    void setOpenFileAnswer(core::Result<std::optional<std::string>> answer);

    Window window(WindowId w) const;
    // Names of the windows from bottom to top, as raise and lower left them.
    std::vector<std::string> stacking() const;
    std::vector<std::string> calls() const;
    void clearCalls();
    // Runs the window's manual-change callback as the end of a user's move would.
    void endUserMove(WindowId w);

    core::Result<> setBorderless(WindowId w, bool on) override;
    core::Result<> setResizeWidthOnly(WindowId w, bool on) override;
    core::Result<> setManualChangeCallback(WindowId w, std::function<void()> fn) override;
    core::Result<> setFloating(WindowId w, bool on) override;
    core::Result<> lower(WindowId w) override;
    core::Result<> raiseAndFocus(WindowId w) override;
    core::Result<> setBlend(WindowId w, std::optional<KeyColour> key, float opacity) override;
    core::Result<> setNoActivate(WindowId w, bool on) override;
    core::Result<NativeRect> outerRect(WindowId w) override;
    core::Result<> setOuterRect(WindowId w, std::optional<NativePoint> pos, std::optional<NativeSize> size) override;
    core::Result<NativeWindowFacts> facts(WindowId w) override;
    core::Result<NativeRect> primaryWorkArea() override;
    core::Result<NativeRect> workAreaFor(WindowId w) override;
    core::Result<NativePoint> cursorPosition() override;
    core::Result<std::optional<std::string>> openFile(const OpenFileRequest& req) override;
    core::Result<> revealFile(const std::string& path) override;
    void setNativeGoneHandler(std::function<void(WindowId)> fn) override;

private:
    // Under the lock: records the call and finds a ready window, or the error.
    core::Result<Window*> enter(const std::string& op, WindowId w, const std::string& args);
    core::Result<> enterGlobal(const std::string& op, const std::string& args);

    mutable std::mutex m_mu;
    std::map<WindowId, Window> m_windows;
    std::vector<WindowId> m_stack;
    std::map<std::string, core::Error> m_failures;
    std::vector<std::string> m_calls;
    NativePoint m_cursor;
    NativeRect m_primary { 0, 0, 1920, 1040 }, m_workArea { 0, 0, 1920, 1040 };
    core::Result<std::optional<std::string>> m_openAnswer { std::nullopt };
    std::function<void(WindowId)> m_gone;
    bool m_adoptUnknown = false;
};

} // namespace platform
