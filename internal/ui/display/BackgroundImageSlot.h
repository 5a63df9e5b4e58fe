#pragma once

#include <atomic>

#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace toolkit {
class Window;
}

namespace ui {

class UITaskQueue;

// The background image window as the look, the subtitle windows and the
// projection switches reach it. It may be absent (no picture window): then
// it reads as hidden and every request does nothing.
class BackgroundImagePort {
public:
    virtual ~BackgroundImagePort() = default;
    // Rebuilds the window's content (UI thread).
    virtual void refreshWindow() = 0;
    // The window's rectangle, kept across a font change.
    virtual WindowBounds windowRect() const = 0;
    virtual void restoreWindowRect(const WindowBounds& rect) = 0;
    // Its toolkit window once it was shown: before, it has no native window
    // to set up, and the showing applies its options itself.
    virtual toolkit::Window* shownWindow() const = 0;
    // After a login: whether it is marked visible with a picture path,
    // showing it with its geometry, options and save-on-move, and clearing
    // its mark (saved, button refreshed). Any thread.
    virtual bool wantedAfterLogin() const = 0;
    virtual void showAfterLogin() = 0;
    virtual void clearMarkAfterLogin() = 0;
};

// The display's parts reach the window through the slot, read when they ask
// (null until it is attached). The after-login restore asks from a
// background task: it shows and clears on the UI queue.
class BackgroundImageSlot final : public BackgroundImagePort {
public:
    BackgroundImageSlot(UITaskQueue& ui, StringPreferenceStore* prefs)
        : m_ui(ui)
        , m_prefs(prefs)
    {
    }
    void attach(BackgroundImageWindow* window) { m_window.store(window); }

    void refreshWindow() override;
    WindowBounds windowRect() const override;
    void restoreWindowRect(const WindowBounds& rect) override;
    toolkit::Window* shownWindow() const override;
    bool wantedAfterLogin() const override;
    void showAfterLogin() override;
    void clearMarkAfterLogin() override;

private:
    UITaskQueue& m_ui;
    StringPreferenceStore* m_prefs;
    std::atomic<BackgroundImageWindow*> m_window { nullptr };
};

} // namespace ui
