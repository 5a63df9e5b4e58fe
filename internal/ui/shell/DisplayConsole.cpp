#include "internal/ui/shell/DisplayConsole.h"

#include "internal/core/Strings.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/live/AppContext.h"
#include "internal/ui/shell/ControlWindow.h"
#include "internal/ui/shell/DisplayJoin.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

namespace {

constexpr std::string_view VisibleKey = "ui.background_image_window_visible";
constexpr std::string_view PathKey = "ui.background_image_window_path";

} // namespace

void useBackgroundImage(SubtitleStyleHooks& hooks, const BackgroundImageSlot& slot)
{
    hooks.refreshBackgroundImageWindow = [&slot] {
        if (auto* b = slot.load())
            b->refreshBackgroundImageWindow();
    };
    hooks.backgroundImageWindowRect = [&slot] {
        auto* b = slot.load();
        return b ? b->backgroundImageWindowRect() : WindowBounds {};
    };
    hooks.restoreBackgroundImageWindowRect = [&slot](const WindowBounds& rect) {
        if (auto* b = slot.load())
            b->restoreBackgroundImageWindowRect(rect);
    };
}

void useBackgroundImage(SubtitleWindowsDeps& deps, const BackgroundImageSlot& slot)
{
    // Only once it was shown: before, it has no native window to set up,
    // and the showing applies its options itself.
    deps.backgroundImageWindow = [&slot]() -> toolkit::Window* {
        auto* b = slot.load();
        auto* w = b && b->host() ? b->host()->toolkitWindow() : nullptr;
        return w && w->nativeReady() ? w : nullptr;
    };
}

void useBackgroundImage(ProjectionSwitchesDeps& deps, const BackgroundImageSlot& slot, UITaskQueue& ui,
    StringPreferenceStore* prefs)
{
    deps.backgroundImageWanted = [&slot, prefs] {
        return slot.load() && prefs && prefs->BoolWithFallback(VisibleKey, false)
            && !core::trimSpace(prefs->StringWithFallback(PathKey, "")).empty();
    };
    deps.showBackgroundImageWindow = [&slot, &ui] {
        ui.enqueueUI("background_image_after_login", [&slot] {
            auto* b = slot.load();
            if (!b || (b->host() && b->host()->toolkitWindow() && b->host()->toolkitWindow()->visible()))
                return;
            // Marked visible but not shown yet: the toggle shows it with its
            // place and options.
            b->setVisible(false);
            b->toggleBackgroundImageWindow();
        });
    };
    deps.clearBackgroundImageMark = [&slot, &ui, prefs] {
        ui.enqueueUI("background_image_after_login", [&slot, prefs] {
            auto* b = slot.load();
            if (!b)
                return;
            b->setVisible(false);
            if (prefs)
                prefs->SetBool(VisibleKey, false);
            b->refreshBackgroundImageButton();
        });
    };
}

DisplayConsole::DisplayConsole(DisplayConsoleParts parts)
    : m_parts(std::move(parts))
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    DisplayJoin& d = *m_parts.display;
    AppContext& ctx = *m_parts.context;
    BackgroundImageContext bc;
    bc.prefs = m_parts.prefs;
    bc.ctl = m_parts.ctl;
    bc.clock = &ctx.clock();
    bc.status = m_parts.status;
    bc.ui = &ctx.queue();
    bc.hooks = backgroundImageHooks(d.options(), m_parts.main);
    bc.icons = m_parts.icons;
    m_background = createBackgroundImageWindow(*m_parts.app, std::move(bc), &ctx.windowLabels());
    d.attachBackgroundImage(m_background.get());

    m_styleWindows = std::make_unique<StyleSettingsWindows>(*m_parts.app, m_parts.main, d.styles(), d.overrides(),
        StyleSettingsHooks {}, m_parts.icons);
}

DisplayConsole::~DisplayConsole()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_styleWindows.reset();
    // The display keeps the picture's toolkit window for its late tasks;
    // nothing reaches this object once it is detached.
    m_parts.display->attachBackgroundImage(nullptr);
    if (auto* host = m_background->host())
        if (auto* w = host->toolkitWindow(); w && !w->closed())
            w->close();
    m_background.reset();
}

void DisplayConsole::place(ControlWindow& c)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_background->useControls({ c.backgroundWindowButton, c.chooseBackgroundButton, c.clearBackgroundButton,
        c.backgroundModeSelect, c.backgroundImageLabel });
    auto& s = *m_styleWindows;
    c.displayStyleButton->setTapHandler([&s] { s.toggleDisplayStyleWindow(); });
    c.subtitleSettingsButton->setTapHandler([&s] { s.toggleSubtitleSettingsWindow(); });
    c.colorSettingsButton->setTapHandler([&s] { s.toggleColorSettingsWindow(); });
}

void DisplayConsole::closeBackgroundImageWindow()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_background->visible())
        return;
    m_background->saveBackgroundImageWindowState();
    if (auto* host = m_background->host())
        host->hide();
}

void DisplayConsole::closeSettingsWindows()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_styleWindows->closeWindows();
}

} // namespace ui
