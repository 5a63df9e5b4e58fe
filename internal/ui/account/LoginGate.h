#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace toolkit {
class Window;
}

// The login gate as the shell sees it: something that covers the main
// window until an account signs in, shown, hidden and its prompt reset
// through one port.
namespace ui {

// Main thread.
class LoginPagePort {
public:
    virtual ~LoginPagePort() = default;
    virtual void showLoginPage() = 0;
    virtual void hideLoginPage() = 0;
    virtual void resetLoginPrompt() = 0;
};

// Who signed in: the service's answer to a login or a registration.
struct LoginIdentity {
    std::string userName;
    std::int64_t userID = 0;
    std::string token;
};

using EnqueueUIFn = std::function<void(std::string source, std::function<void()> fn)>;
using LoginSuccessFn = std::function<void(const LoginIdentity&)>;

// Builds the gate over the main window; the page it returns lives as long as
// the shell keeps it. Null: no page to show.
using SetupLoginWindowFn = std::function<std::shared_ptr<LoginPagePort>(toolkit::Window& main, EnqueueUIFn enqueueUI,
    LoginSuccessFn onLoginSuccess)>;

} // namespace ui
