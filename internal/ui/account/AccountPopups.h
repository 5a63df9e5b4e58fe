#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "internal/billing/Client.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/account/LoginGate.h"
#include "internal/ui/look/IconResources.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/PopUp.h"

// The user centre's two popups: the password change and the support
// contact. UI thread.
namespace ui {

inline constexpr const char* SupportPictureFile = "wechat_qr_placeholder.png";
inline constexpr float SupportPictureSide = 280;

// The heading of an account popup or page: bold and centred.
std::shared_ptr<toolkit::Label> accountTitle(std::string text);

// A status label for a popup: empty and hidden at first; a text shows it
// (an empty one hides it) and the popup takes the height it now needs.
std::pair<std::shared_ptr<toolkit::Label>, std::function<void(const std::string&)>> newPopupStatusLabel(
    std::function<std::shared_ptr<toolkit::PopUp>()> popup);

std::shared_ptr<toolkit::PopUp> ShowChangePasswordDialog(toolkit::Window& main, std::shared_ptr<billing::Client> client,
    std::shared_ptr<AccountCalls> calls, EnqueueUIFn enqueueUI);

std::shared_ptr<toolkit::PopUp> ShowContactSupportDialog(toolkit::Window& main, IconLoader& icons);

} // namespace ui
