/*
 * Gives the shell parts it can run with when there is no service behind them: a login page that
 * completes itself, and an empty caption list. Showing the page puts its layer over the window
 * canvas and queues one task on the UI queue; that task takes the layer away and then reports
 * success with the user name passed to the factory. Show and hide share the m_shown flag, so
 * repeating either changes nothing.
 */
#include "internal/ui/shell/StandIns.h"

#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Label.h"

namespace ui {

namespace {

// The page lives as long as the shell keeps it.
class LocalLoginPage final : public LoginPagePort, public std::enable_shared_from_this<LocalLoginPage> {
public:
    LocalLoginPage(toolkit::Window& main, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess, std::string userName)
        : m_window(main)
        , m_enqueueUI(std::move(enqueueUI))
        , m_onLoginSuccess(std::move(onLoginSuccess))
        , m_userName(std::move(userName))
    {
        auto cover = std::make_shared<toolkit::Rectangle>(toolkit::Color { 0x11, 0x13, 0x1C, 255 });
        m_layer = toolkit::newStack({ cover, toolkit::newCenter({ toolkit::Label::make(LoginPageText) }) });
    }

    void showLoginPage() override
    {
        TOOLKIT_ASSERT_MAIN_THREAD();
        // A second show while the page is up must not add the layer twice or queue a second login.
        if (m_shown)
            return;
        m_window.canvas().addOverlay(m_layer);
        m_shown = true;
        // Signed in locally at the next frame, as a saved login would be.
        m_enqueueUI("login_local_standin", [self = shared_from_this()] {
            // The overlay goes first, so the success handler runs with the window uncovered.
            self->hideLoginPage();
            if (self->m_onLoginSuccess)
                self->m_onLoginSuccess(LoginIdentity { self->m_userName });
        });
    }
    void hideLoginPage() override
    {
        TOOLKIT_ASSERT_MAIN_THREAD();
        if (!m_shown)
            return;
        m_window.canvas().removeOverlay(m_layer);
        m_shown = false;
    }
    void resetLoginPrompt() override { }

private:
    // Held by reference, so the window must outlive the page and its queued task.
    toolkit::Window& m_window;
    EnqueueUIFn m_enqueueUI;
    LoginSuccessFn m_onLoginSuccess;
    std::string m_userName;
    toolkit::ObjectPtr m_layer;
    bool m_shown = false;
};

} // namespace

SetupLoginWindowFn localLoginStandIn(std::string userName)
{
    return [userName](toolkit::Window& main, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess) {
        return std::shared_ptr<LoginPagePort>(
            std::make_shared<LocalLoginPage>(main, std::move(enqueueUI), std::move(onLoginSuccess), userName));
    };
}

const std::vector<std::string>& inertServiceButtons()
{
    static const std::vector<std::string> captions;
    return captions;
}

} // namespace ui
