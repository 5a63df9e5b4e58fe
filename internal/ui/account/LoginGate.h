#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {
class Window;
}

// The login gate as the shell sees it: something that covers the main
// window until an account signs in, and three functions to show it, hide it
// and reset its prompt.
namespace ui {

struct LoginPageFunctions {
    std::function<void()> showLoginPage;
    std::function<void()> hideLoginPage;
    std::function<void()> resetLoginPrompt;
};

// Who signed in: the service's answer to a login or a registration.
struct LoginIdentity {
    std::string userName;
    std::int64_t userID = 0;
    std::string token;
};

using EnqueueUIFn = std::function<void(std::string source, std::function<void()> fn)>;
using LoginSuccessFn = std::function<void(const LoginIdentity&)>;

// Builds the gate over the main window; returns its three functions.
using SetupLoginWindowFn = std::function<LoginPageFunctions(toolkit::Window& main, EnqueueUIFn enqueueUI,
    LoginSuccessFn onLoginSuccess)>;

} // namespace ui
