#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/console/SettingsSync.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "toolkit/Window.h"

// Stand-ins for the cells whose own parts are not built yet. Each is shaped
// like the real part's entry, so the real one replaces it without touching
// the start-up order; until then the shell runs with these.
namespace ui {

// ---- the login gate (the web-service account's window) ----

struct LoginPageFunctions {
    std::function<void()> showLoginPage;
    std::function<void()> hideLoginPage;
    std::function<void()> resetLoginPrompt;
};

struct LoginIdentity {
    std::string userName;
};

using EnqueueUIFn = std::function<void(std::string source, std::function<void()> fn)>;
using LoginSuccessFn = std::function<void(const LoginIdentity&)>;

// Builds the login page over the main window; returns its three functions.
using SetupLoginWindowFn = std::function<LoginPageFunctions(toolkit::Window& main, EnqueueUIFn enqueueUI,
    LoginSuccessFn onLoginSuccess)>;

inline constexpr const char* LocalUserName = "本地用户";
inline constexpr const char* LoginPageText = "正在登录…";

// The page covers the window; at the first frame it signs in locally (no
// service) and hands over to the login-success handler.
SetupLoginWindowFn localLoginStandIn(std::string userName = LocalUserName);

// ---- the control window's settings windows and pop-ups ----

// The buttons that open another part's window; a stand-in leaves each empty
// (the tap does nothing) until that part joins.
struct ConsoleWindowOpeners {
    std::function<void()> openHotwordConfig;
    std::function<void()> openSensitiveWordsWindow;
    std::function<void()> openReplacementRulesWindow;
    std::function<void()> openASRRecognitionConfig;
    std::function<void()> showTargetLanguagePicker;
};

// ---- meeting scenes and settings sync (the web service's) ----

// No meeting domain is chosen and no scene has user terms; the hot words
// alone reach the engines, which applying them already did.
MeetingRecognitionHooks meetingRecognitionStandIn();

// Without the web service there is nothing to sync a changed list to.
class InertSettingsSync final : public SettingsSyncSeam {
public:
    void MarkChanged(std::string_view) override { }
};

// ---- background parts of later work ----

// A body for "runtime_diag_ticker" in place of the diagnostics ticker
// (tests that count the shell's tasks).
using DiagnosticsTickerFn = std::function<void(std::stop_token)>;

// The captions of the buttons whose services are not joined yet: placed,
// disabled.
const std::vector<std::string>& inertServiceButtons();

} // namespace ui
