#include "internal/ui/shell/StandIns.h"

#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Label.h"

namespace ui {

SetupLoginWindowFn localLoginStandIn(std::string userName)
{
    return [userName](toolkit::Window& main, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess) {
        // The page lives as long as the window; its functions hold it.
        struct Page {
            toolkit::Window* window = nullptr;
            toolkit::ObjectPtr layer;
            bool shown = false;
        };
        auto page = std::make_shared<Page>();
        page->window = &main;
        auto cover = std::make_shared<toolkit::Rectangle>(toolkit::Color { 0x11, 0x13, 0x1C, 255 });
        page->layer = toolkit::newStack({ cover, toolkit::newCenter({ toolkit::Label::make(LoginPageText) }) });

        LoginPageFunctions fns;
        fns.hideLoginPage = [page] {
            TOOLKIT_ASSERT_MAIN_THREAD();
            if (!page->shown)
                return;
            page->window->canvas().removeOverlay(page->layer);
            page->shown = false;
        };
        fns.showLoginPage = [page, enqueueUI, onLoginSuccess, userName, hide = fns.hideLoginPage] {
            TOOLKIT_ASSERT_MAIN_THREAD();
            if (page->shown)
                return;
            page->window->canvas().addOverlay(page->layer);
            page->shown = true;
            // Signed in locally at the next frame, as a saved login would be.
            enqueueUI("login_local_standin", [hide, onLoginSuccess, userName] {
                hide();
                if (onLoginSuccess)
                    onLoginSuccess(LoginIdentity { userName });
            });
        };
        fns.resetLoginPrompt = [] { };
        return fns;
    };
}

const std::vector<std::string>& inertServiceButtons()
{
    static const std::vector<std::string> captions { "会议 AI 控制台", "讲稿模式" };
    return captions;
}

} // namespace ui
