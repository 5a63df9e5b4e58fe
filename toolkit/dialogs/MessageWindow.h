#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"

namespace toolkit {

class Application;
class Window;

// A message box for a program without windows of its own: one small window
// with an icon, the wrapped text and its buttons, running the loop until a
// button, Return (the default answer), Escape or closing the window answers.
struct MessageWindowRequest {
    std::string title;
    std::string text;
    std::string icon = "info"; // a theme icon: "info", "warning", "error", "question"
    bool yesNo = false;         // "是" and "否"; otherwise one "确定"
    bool defaultYes = true;
};

// Shows the box's window; `onAnswer` runs once, with true for Yes and OK;
// Escape and closing the window answer No (and OK for a notice). The window
// closes itself after the answer. Main thread.
std::shared_ptr<Window> openMessageWindow(Application& app, const MessageWindowRequest& request,
    std::function<void(bool)> onAnswer);

// Opens the box and runs the application's loop until it is answered.
bool runMessageWindow(Application& app, const MessageWindowRequest& request);

// A notice with no button, for work the user waits for before the program's
// own windows come: the icon and the wrapped text. Closing it only hides it.
// Main thread.
std::shared_ptr<Window> openNoticeWindow(Application& app, const MessageWindowRequest& request);

// Shows the notice while `work` runs on a task of its own ("notice_work",
// waited for), running the application's loop meanwhile; closes it when the
// work has ended.
void runNoticeWhile(Application& app, const MessageWindowRequest& request, const std::function<void()>& work);

// Boxes one after another in an application of their own, made at the first
// box. `appId` names its preference store, which the boxes never write.
class MessageWindows {
public:
    MessageWindows(std::string appId, core::Clock& clock, core::Environment env);
    ~MessageWindows();
    // nullopt when no application can be made (no display, no OpenGL).
    std::optional<bool> show(const MessageWindowRequest& request);
    // runNoticeWhile; false, with `work` not run, when no application can be
    // made.
    bool showWhile(const MessageWindowRequest& notice, const std::function<void()>& work);

private:
    Application* application();

    std::string m_appId;
    core::Clock& m_clock;
    core::Environment m_env;
    std::unique_ptr<Application> m_app;
    bool m_failed = false;
};

} // namespace toolkit
