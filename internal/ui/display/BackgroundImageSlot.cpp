/*
 * Forwards requests to the background image window through an atomic pointer that may still be
 * null. Each method loads the pointer once into a local or a single test, so the check and the
 * call agree on one window. The two after-login actions load it inside their queued task, so they
 * act on the window attached when the task runs.
 */
#include "internal/ui/display/BackgroundImageSlot.h"

#include "internal/core/Strings.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Window.h"

namespace ui {

void BackgroundImageSlot::refreshWindow()
{
    if (auto* b = m_window.load())
        b->refreshBackgroundImageWindow();
}

WindowBounds BackgroundImageSlot::windowRect() const
{
    auto* b = m_window.load();
    return b ? b->backgroundImageWindowRect() : WindowBounds {};
}

void BackgroundImageSlot::restoreWindowRect(const WindowBounds& rect)
{
    if (auto* b = m_window.load())
        b->restoreBackgroundImageWindowRect(rect);
}

toolkit::Window* BackgroundImageSlot::shownWindow() const
{
    auto* b = m_window.load();
    auto* w = b && b->host() ? b->host()->toolkitWindow() : nullptr;
    return w && w->nativeReady() ? w : nullptr;
}

bool BackgroundImageSlot::wantedAfterLogin() const
{
    // A path made only of blanks counts as no picture, because the toggle would refuse to show it.
    return m_window.load() && m_prefs && m_prefs->BoolWithFallback(BackgroundImageVisibleKey, false)
        && !core::trimSpace(m_prefs->StringWithFallback(BackgroundImagePathKey, "")).empty();
}

void BackgroundImageSlot::showAfterLogin()
{
    m_ui.enqueueUI("background_image_after_login", [this] {
        auto* b = m_window.load();
        if (!b || (b->host() && b->host()->toolkitWindow() && b->host()->toolkitWindow()->visible()))
            return;
        // Marked visible but not shown yet: the toggle shows it with its
        // place and options.
        b->setVisible(false);
        // With the mark left true, the toggle would take its hiding branch and store the window as
        // hidden.
        b->toggleBackgroundImageWindow();
    });
}

void BackgroundImageSlot::clearMarkAfterLogin()
{
    m_ui.enqueueUI("background_image_after_login", [this] {
        auto* b = m_window.load();
        if (!b)
            return;
        b->setVisible(false);
        if (m_prefs)
            m_prefs->SetBool(BackgroundImageVisibleKey, false);
        b->refreshBackgroundImageButton();
    });
}

} // namespace ui
