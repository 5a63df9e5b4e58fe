/*
 * Shows a message, a question or a notice in a window of its own. openMessageWindow() sends
 * buttons, keys and the window's close through one answer function that reports a single time. The
 * run functions add a blocking event loop around such a window, ended by the answer or by the end
 * of a background task. MessageWindows wraps these for callers that have no Application, creating
 * one at the first request and reusing it.
 */
#include "toolkit/dialogs/MessageWindow.h"

#include <memory>

#include "internal/core/Task.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/layouts/BorderLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/IconWidget.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

std::shared_ptr<Window> openMessageWindow(Application& app, const MessageWindowRequest& request,
    std::function<void(bool)> onAnswer)
{
    auto window = app.newWindow(request.title);
    std::weak_ptr<Window> weak = window;
    // Shared, because the answer function is copied into each button, key and close handler, and
    // all copies must see that an answer was given. The window is captured weakly since it holds
    // those handlers itself.
    auto answered = std::make_shared<bool>(false);
    auto answerWith = [answered, onAnswer = std::move(onAnswer), weak](bool value) {
        // Closing the window after a button press can lead back here through the close handler. On
        // a question answered Yes, that second call would report No if it were not dropped.
        if (*answered)
            return;
        *answered = true;
        onAnswer(value);
        if (auto w = weak.lock(); w && !w->closed())
            w->close();
    };

    auto label = Label::make(request.text);
    label->setWrapping(TextWrap::Word);
    std::vector<ObjectPtr> buttons { Spacer::make() };
    if (request.yesNo) {
        auto yes = Button::make("是", [answerWith] { answerWith(true); });
        auto no = Button::make("否", [answerWith] { answerWith(false); });
        (request.defaultYes ? yes : no)->setImportance(Importance::High);
        buttons.push_back(yes);
        buttons.push_back(no);
    } else {
        auto ok = Button::make("确定", [answerWith] { answerWith(true); });
        ok->setImportance(Importance::High);
        buttons.push_back(ok);
    }
    auto body = newBorder(nullptr, nullptr, std::make_shared<IconWidget>(request.icon), nullptr, { label });
    window->setContent(newVBox({ body, newHBox(buttons) }));
    // Copied out because the key and close handlers outlive the call, while `request` is only a
    // reference.
    bool yesNo = request.yesNo, defaultYes = request.defaultYes;
    // Return gives the default button's answer. Escape and closing the window give !yesNo: No for
    // a question, but true for a plain message, the same as its only button.
    window->canvas().onTypedKey = [answerWith, yesNo, defaultYes](const KeyEvent& e) {
        if (e.name == "Return" || e.name == "Enter")
            answerWith(yesNo ? defaultYes : true);
        else if (e.name == "Escape")
            answerWith(!yesNo);
    };
    window->setOnClosed([answerWith, yesNo] { answerWith(!yesNo); });
    window->resize({ 420, 150 });
    window->setFixedSize(true);
    window->centerOnScreen();
    window->show();
    window->requestFocus();
    return window;
}

bool runMessageWindow(Application& app, const MessageWindowRequest& request)
{
    // The result if the loop ends without an answer, equal to what closing the window gives. The
    // lambda may capture by reference since run() blocks while these locals exist.
    bool answer = !request.yesNo;
    auto window = openMessageWindow(app, request, [&](bool value) {
        answer = value;
        app.quit();
    });
    app.run();
    return answer;
}

// There are no buttons and no answer, so the caller has to close the window when its purpose is
// over.
std::shared_ptr<Window> openNoticeWindow(Application& app, const MessageWindowRequest& request)
{
    auto window = app.newWindow(request.title);
    auto label = Label::make(request.text);
    label->setWrapping(TextWrap::Word);
    window->setContent(newBorder(nullptr, nullptr, std::make_shared<IconWidget>(request.icon), nullptr, { label }));
    window->resize({ 420, 110 });
    window->setFixedSize(true);
    window->centerOnScreen();
    window->show();
    return window;
}

void runNoticeWhile(Application& app, const MessageWindowRequest& request, const std::function<void()>& work)
{
    auto window = openNoticeWindow(app, request);
    // The work runs on its own task while this thread keeps the window responsive. Capturing by
    // reference relies on the join() below, which comes before either referenced object can go out
    // of scope.
    auto task = core::goNamed("notice_work", [&app, &work] {
        // The work's end ends the loop, also when the work fails.
        struct QuitAtEnd {
            Application& app;
            ~QuitAtEnd()
            {
                // quit() is posted to the main thread, where the loop runs, instead of being
                // called from the task.
                runOnMain([&a = app] { a.quit(); });
            }
        } quitAtEnd { app };
        work();
    });
    app.run();
    // The loop may also end for another reason; this still waits until the work is done.
    task.join();
    // The user may have closed the notice while the work was running.
    if (!window->closed())
        window->close();
}

MessageWindows::MessageWindows(std::string appId, core::Clock& clock, core::Environment env)
    : m_appId(std::move(appId))
    , m_clock(clock)
    , m_env(std::move(env))
{
}

MessageWindows::~MessageWindows() = default;

// Creates the Application on first use and tries only once: a failure is remembered in m_failed,
// and later calls return null straight away.
Application* MessageWindows::application()
{
    if (!m_app && !m_failed) {
        auto app = Application::create(m_appId, m_clock, m_env);
        if (app)
            m_app = std::move(*app);
        else
            m_failed = true;
    }
    return m_app.get();
}

// An empty result means no window could be shown, which is different from the answer No.
std::optional<bool> MessageWindows::show(const MessageWindowRequest& request)
{
    auto* app = application();
    if (!app)
        return std::nullopt;
    return runMessageWindow(*app, request);
}

bool MessageWindows::showWhile(const MessageWindowRequest& notice, const std::function<void()>& work)
{
    auto* app = application();
    // False means the work was not run at all, so a caller that needs it done must run it itself.
    if (!app)
        return false;
    runNoticeWhile(*app, notice, work);
    return true;
}

} // namespace toolkit
