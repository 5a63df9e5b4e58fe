#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/billing/Client.h"
#include "internal/billing/SessionStore.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/account/LoginGate.h"
#include "internal/ui/runtime/StatusLine.h"
#include "toolkit/Container.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Hyperlink.h"
#include "toolkit/widget/Label.h"

// The login layer: it lies over the whole main window and shows one of three
// cards in its centre (login, registration, the mailed code). While it is
// shown the control window behind it takes no input. UI thread throughout;
// the service calls run as background tasks and come back as named UI tasks.
namespace ui {

inline constexpr float LoginCardWidth = 360, LoginCardHeight = 450;
inline constexpr float RegisterCardWidth = 380, RegisterCardHeight = 640;
inline constexpr float CodeCardWidth = 360, CodeCardBaseHeight = 309;
inline constexpr const char* LoginPromptText = "请先登录后再使用";
inline constexpr const char* RegisterPromptText = "请填写以下信息完成注册";

// How much taller than one line `text` is when wrapped in a card `width`
// wide: (line spacing + text height) per extra line.
float wrappedLabelExtraHeight(const std::string& text, float width);

struct LoginServices {
    std::shared_ptr<billing::Client> client; // required
    billing::SessionStore* store = nullptr; // required
    std::shared_ptr<AccountCalls> calls; // required: the background tasks
    // Where a saved login that could not be written is said; nullptr: the
    // log only.
    StatusLine* status = nullptr;
    // Where the device fingerprint is read from; none: the machine's.
    std::optional<std::vector<std::filesystem::path>> machineIdPaths;
};

class LoginLayer final : public LoginPagePort, public std::enable_shared_from_this<LoginLayer> {
public:
    enum class Page { Login, Register, Code };

    LoginLayer(toolkit::Window& main, LoginServices services, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess);
    // Builds the cards and fills the login entries from the saved login.
    void build();

    // LoginPagePort.
    void showLoginPage() override;
    void hideLoginPage() override;
    void resetLoginPrompt() override;

    bool added() const { return m_added; }
    Page page() const { return m_page; }
    const toolkit::ObjectPtr& layer() const { return m_layer; }
    // The card shown now (its size is the card's).
    const std::shared_ptr<toolkit::Container>& currentCard() const { return m_current; }
    const std::string& fingerprint() const { return m_fingerprint; }

    // Widgets, for the pages' own tests.
    std::shared_ptr<toolkit::Entry> userEntry, passwordEntry;
    std::shared_ptr<toolkit::Button> loginButton;
    std::shared_ptr<toolkit::Label> loginPrompt;
    std::shared_ptr<toolkit::Entry> regUserEntry, regEmailEntry, regPasswordEntry, regConfirmEntry;
    std::shared_ptr<toolkit::Button> requestCodeButton;
    std::shared_ptr<toolkit::Label> registerPrompt;
    std::shared_ptr<toolkit::Entry> codeEntry;
    std::shared_ptr<toolkit::Button> verifyButton, resendButton;
    std::shared_ptr<toolkit::Label> codePrompt;

private:
    void showRegisterPage();
    void showCodePage(const std::string& email);
    void setCard(std::shared_ptr<toolkit::Container> card, Page page);
    void login();
    void requestCode();
    void verify();
    void resend();
    void succeed(const billing::LoginResult& answer, const std::string& user, const std::string& password);
    void post(const char* name, std::function<void(LoginLayer&)> fn);

    toolkit::Window& m_main;
    LoginServices m_services;
    EnqueueUIFn m_enqueueUI;
    LoginSuccessFn m_onLoginSuccess;
    std::string m_fingerprint;
    toolkit::ObjectPtr m_layer;
    std::shared_ptr<toolkit::Container> m_center;
    std::shared_ptr<toolkit::Container> m_loginCard, m_registerCard, m_current;
    std::shared_ptr<toolkit::Container> m_codeCard;
    std::function<void(toolkit::Size)> m_resizeCodeCard;
    Page m_page = Page::Login;
    bool m_added = false;
    // The registration whose code request succeeded last.
    std::string m_pendingUser, m_pendingEmail, m_pendingPassword;
};

// The gate over the account: builds a LoginLayer on the given window.
SetupLoginWindowFn SetupLoginWindow(LoginServices services);

} // namespace ui
