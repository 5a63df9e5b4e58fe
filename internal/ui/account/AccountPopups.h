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
// (an empty one hides it) and the popup, once attached, takes the height it
// now needs. UI thread.
class PopupStatusLabel {
public:
    PopupStatusLabel();
    const std::shared_ptr<toolkit::Label>& label() const { return m_label; }
    // The popup is made after its content.
    void attach(std::weak_ptr<toolkit::PopUp> popup) { m_popup = std::move(popup); }
    void set(const std::string& text);

private:
    std::shared_ptr<toolkit::Label> m_label;
    std::weak_ptr<toolkit::PopUp> m_popup;
};

std::shared_ptr<toolkit::PopUp> ShowChangePasswordDialog(toolkit::Window& main, std::shared_ptr<billing::Client> client,
    std::shared_ptr<AccountCalls> calls, EnqueueUIFn enqueueUI);

std::shared_ptr<toolkit::PopUp> ShowContactSupportDialog(toolkit::Window& main, IconLoader& icons);

} // namespace ui
