#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/account/LoginGate.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "toolkit/Window.h"

// Stand-ins for the cells whose own parts are not built yet. Each is shaped
// like the real part's entry, so the real one replaces it without touching
// the start-up order; until then the shell runs with these.
namespace ui {

// ---- the login gate, for in-process tests of the shell ----

inline constexpr const char* LocalUserName = "本地用户";
inline constexpr const char* LoginPageText = "正在登录…";

// The page covers the window; at the first frame it signs in locally (no
// service, no token) and hands over to the login-success handler. Tests of
// the shell in their own process use it; the program logs in at the service.
SetupLoginWindowFn localLoginStandIn(std::string userName = LocalUserName);

// ---- background parts of later work ----

// A body for "runtime_diag_ticker" in place of the diagnostics ticker
// (tests that count the shell's tasks).
using DiagnosticsTickerFn = std::function<void(std::stop_token)>;

// The captions of the buttons whose services are not joined yet: placed,
// disabled.
const std::vector<std::string>& inertServiceButtons();

} // namespace ui
