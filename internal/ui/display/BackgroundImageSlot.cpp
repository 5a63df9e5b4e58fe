#include "internal/ui/display/BackgroundImageSlot.h"

#include "internal/core/Strings.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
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

} // namespace ui
