/*
 * Covers the main window with a login, register or code card and runs the requests behind them.
 * One overlay holds a backdrop and a centre whose single child is the current card. Requests share
 * one path: disable the button, run the client call in the background, then post the result to the
 * UI thread, which enables the button and updates the prompt or card. A login and a verified code
 * both end in succeed, which saves the login and hands the identity to the shell. The layer must
 * be owned by a shared_ptr and built before it is shown.
 */
#include "internal/ui/account/LoginLayer.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/runtime/StatusSources.h"

#include "internal/core/Log.h"

#include <cmath>

#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/hwid/MachineFingerprint.h"
#include "internal/ui/account/AccountPopups.h"
#include "internal/ui/account/AccountMessages.h"
#include "internal/ui/look/ControlWidgets.h"
#include "toolkit/Canvas.h"
#include "toolkit/Layouts.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/Window.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/text/TextLayout.h"
#include "toolkit/widget/Separator.h"

namespace ui {

using namespace toolkit;

namespace {

constexpr float CardGap = 3;

// The backdrop under the card: the whole canvas, swallowing every tap so the
// control window behind cannot be used.
class Backdrop final : public Widget, public Tappable, public SecondaryTappable {
public:
    // Empty on purpose: taking the tap is what keeps it from the window behind.
    void onTapped(const PointEvent&) override { }
    void onTappedSecondary(const PointEvent&) override { }

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override
    {
        class R final : public SimpleRenderer {
        public:
            R() { m_objects = { m_rect }; }
            // The colour is read from the theme at each refresh, so the backdrop follows a theme
            // change; layout reads it too, so it is right from the first sizing.
            void refresh() override { m_rect->fillColor = currentTheme()->color(colors::Background); }
            // Zero, so the backdrop adds no minimum size to the stack it shares with the card.
            Size minSize() const override { return {}; }
            void layout(Size size) override
            {
                m_rect->fillColor = currentTheme()->color(colors::Background);
                m_rect->move({});
                m_rect->resize(size);
            }

        private:
            std::shared_ptr<Rectangle> m_rect = std::make_shared<Rectangle>();
        };
        return std::make_unique<R>();
    }
};

// A card of a fixed size: the outlined rounded box, the content inside the
// theme's padding.
class CardLayout final : public Layout {
public:
    explicit CardLayout(Size size)
        : m_size(size)
    {
    }
    // Works by position: the first object is the box and takes the full size, the second is the
    // content, inset by the padding on each side. The clamp keeps a small card from a negative
    // size: width 10 with padding 6 would give -2 and becomes 0.
    void layout(const std::vector<ObjectPtr>& objects, Size size) override
    {
        const float pad = currentTheme()->size(sizes::Padding);
        if (objects.size() > 0) {
            objects[0]->move({});
            objects[0]->resize(size);
        }
        if (objects.size() > 1) {
            objects[1]->move({ pad, pad });
            objects[1]->resize({ std::max(0.f, size.width - 2 * pad), std::max(0.f, size.height - 2 * pad) });
        }
    }
    Size minSize(const std::vector<ObjectPtr>&) override { return m_size; }
    // Only changes what minSize reports; the card takes the new size at the next layout, so a
    // caller must cause one.
    void setSize(Size s) { m_size = s; }

private:
    Size m_size;
};

// `layoutOut`, when given, receives the card's layout so that the caller can change the size
// later; the code card does this.
std::shared_ptr<Container> newCard(Size size, ObjectPtr content, std::shared_ptr<CardLayout>* layoutOut = nullptr)
{
    auto theme = currentTheme();
    auto box = std::make_shared<Rectangle>(theme->color(colors::Background));
    box->strokeColor = theme->color(colors::InputBorder);
    box->strokeWidth = 1.5f;
    box->cornerRadius = 12;
    auto layout = std::make_shared<CardLayout>(size);
    if (layoutOut)
        *layoutOut = layout;
    return std::make_shared<Container>(layout, std::vector<ObjectPtr> { box, std::move(content) });
}

std::shared_ptr<toolkit::Label> prompt(std::string text)
{
    auto l = toolkit::Label::make(std::move(text));
    l->setAlignment(TextAlign::Center);
    l->setWrapping(TextWrap::Word);
    return l;
}

std::shared_ptr<Entry> entry(std::string placeholder, bool password = false)
{
    auto e = password ? Entry::makePassword() : Entry::make();
    e->setPlaceholder(std::move(placeholder));
    return e;
}

std::shared_ptr<Button> mainButton(std::string text, std::string icon)
{
    auto b = Button::makeWithIcon(std::move(text), std::move(icon));
    b->setImportance(Importance::High);
    return b;
}

} // namespace

// Estimates the height a wrapped text needs beyond its first line. With width 300, padding 4 and
// inner padding 8, 276 is usable; a text measuring 600 gives 600 / 276 = 2.17, rounded up to 3
// lines, so two line heights with their spacing are returned. One line, or no usable width,
// returns 0.
float wrappedLabelExtraHeight(const std::string& text, float width)
{
    auto theme = currentTheme();
    const float size = theme->size(sizes::Text);
    const float measured = textWidth(text, size, TextStyle {});
    const float usable = width - 2 * theme->size(sizes::Padding) - 2 * theme->size(sizes::InnerPadding);
    if (usable <= 0)
        return 0;
    const int lines = static_cast<int>(std::ceil(measured / usable));
    if (lines <= 1)
        return 0;
    return (theme->size(sizes::LineSpacing) + lineHeight(size, TextStyle {})) * float(lines - 1);
}

LoginLayer::LoginLayer(Window& main, LoginServices services, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess)
    : m_main(main)
    , m_services(std::move(services))
    , m_enqueueUI(std::move(enqueueUI))
    , m_onLoginSuccess(std::move(onLoginSuccess))
{
    // These three are used later without a null test, so they are required here. The status sink
    // and the machine id paths may be missing and are tested where they are used.
    core::required(m_services.client.get(), "the login layer: a client");
    core::required(m_services.store, "the login layer: a saved-login store");
    core::required(m_services.calls.get(), "the login layer: a call runner");
}

// Makes the cards, wires their handlers and fills in the saved login. It cannot be part of the
// constructor: weak_from_this is empty until a shared_ptr owns the layer, and every handler would
// then do nothing. The cards and entries are null before this runs, so it must come before any
// page is shown.
void LoginLayer::build()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto fp = m_services.machineIdPaths ? hwid::MachineFingerprint(*m_services.machineIdPaths) : hwid::MachineFingerprint();
    // A fingerprint that cannot be made becomes an empty string, and the requests are still sent
    // with it.
    m_fingerprint = fp ? *fp : std::string();

    std::weak_ptr<LoginLayer> weak = weak_from_this();
    // Wraps a method as a handler that holds the layer weakly. The layer owns the widgets and the
    // widgets own their handlers, so a strong capture would be a cycle.
    auto on = [weak](void (LoginLayer::*fn)()) {
        return [weak, fn] {
            if (auto self = weak.lock())
                ((*self).*fn)();
        };
    };

    userEntry = entry("请输入用户名");
    passwordEntry = entry("请输入密码", true);
    loginButton = mainButton("登录", "login");
    loginButton->setTapHandler(on(&LoginLayer::login));
    passwordEntry->setSubmitHandler([weak](const std::string&) {
        // Enter does what the button does, and nothing while it waits.
        if (auto self = weak.lock(); self && !self->loginButton->disabled())
            self->login();
    });
    loginPrompt = prompt(LoginPromptText);
    m_loginCard = newCard({ LoginCardWidth, LoginCardHeight },
        newTightVBox(CardGap,
            { accountTitle("沐澜声 - 登录页面"), Separator::make(), toolkit::Label::make("用户名"), userEntry, toolkit::Label::make("密码"), passwordEntry,
                toolkit::Label::make(""), loginButton, loginPrompt,
                Hyperlink::make("还没有账号？点此注册", on(&LoginLayer::showRegisterPage)) }));

    regUserEntry = entry("至少3个字符");
    regEmailEntry = entry("用于接收验证码");
    regPasswordEntry = entry("至少8位", true);
    regConfirmEntry = entry("请再次输入密码", true);
    requestCodeButton = mainButton("获取验证码", "mail-compose");
    requestCodeButton->setTapHandler(on(&LoginLayer::requestCode));
    registerPrompt = prompt(RegisterPromptText);
    m_registerCard = newCard({ RegisterCardWidth, RegisterCardHeight },
        newTightVBox(CardGap,
            { accountTitle("注册新账号"), Separator::make(), toolkit::Label::make("用户名"), regUserEntry, toolkit::Label::make("邮箱"), regEmailEntry,
                toolkit::Label::make("密码"), regPasswordEntry, toolkit::Label::make("确认密码"), regConfirmEntry, toolkit::Label::make(""),
                requestCodeButton, registerPrompt, Hyperlink::make("已有账号？返回登录", on(&LoginLayer::showLoginPage)) }));

    codePrompt = prompt("");
    codeEntry = entry("6位数字验证码");
    codeEntry->setSubmitHandler([weak](const std::string&) {
        // Enter does not pass through the button, so the button's disabled state is tested here;
        // it marks a verification still running.
        if (auto self = weak.lock(); self && !self->verifyButton->disabled())
            self->verify();
    });
    verifyButton = mainButton("验证并完成注册", "confirm");
    verifyButton->setTapHandler(on(&LoginLayer::verify));
    resendButton = Button::make("重新发送验证码", on(&LoginLayer::resend));
    // One card whose height follows its prompt: its content keeps a live parent.
    std::shared_ptr<CardLayout> codeLayout;
    m_codeCard = newCard({ CodeCardWidth, CodeCardBaseHeight },
        newTightVBox(CardGap,
            { accountTitle("输入验证码"), Separator::make(), codePrompt, codeEntry, verifyButton, resendButton,
                Hyperlink::make("信息填错了？返回上一步重新填写", on(&LoginLayer::showRegisterPage)) }),
        &codeLayout);
    // Keeps the code card's layout reachable after build, since the local pointer to it ends here.
    m_resizeCodeCard = [codeLayout](Size s) { codeLayout->setSize(s); };

    m_center = newCenter({ m_loginCard });
    m_current = m_loginCard;
    m_layer = newStack({ std::make_shared<Backdrop>(), m_center });

    // The saved name and password are only filled in; the operator still has to press the button
    // or Enter.
    if (auto saved = m_services.store->Load()) {
        userEntry->setText(saved->first);
        passwordEntry->setText(saved->second);
    }
}

// Swaps the centre's only child. A relayout is asked for only while the layer is on the canvas;
// before that, showLoginPage adds and sizes it.
void LoginLayer::setCard(std::shared_ptr<Container> card, Page page)
{
    m_page = page;
    m_current = std::move(card);
    m_center->setObjects({ m_current });
    m_center->refresh();
    if (m_added)
        m_main.canvas().requestRelayout();
}

// Serves both the shell and the register card's link back. m_added keeps the second use from
// adding the overlay twice. The prompt is reset, while the entries keep their text.
void LoginLayer::showLoginPage()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_added) {
        m_main.canvas().addOverlay(m_layer);
        m_added = true;
    }
    loginPrompt->setText(LoginPromptText);
    setCard(m_loginCard, Page::Login);
    // Sized to the whole canvas, so the backdrop covers everything behind the card.
    m_layer->resize(m_main.canvas().size());
    m_main.requestFocus();
}

// Takes the overlay off but keeps the cards and their entries, so a later showLoginPage can add
// the same layer again. Does nothing when it is not shown.
void LoginLayer::hideLoginPage()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_added)
        return;
    m_main.canvas().removeOverlay(m_layer);
    m_added = false;
}

void LoginLayer::resetLoginPrompt() { loginPrompt->setText(LoginPromptText); }

// Also the way back from the code card. The register entries are left as they were, so only the
// wrong one needs correcting.
void LoginLayer::showRegisterPage()
{
    registerPrompt->setText(RegisterPromptText);
    setCard(m_registerCard, Page::Register);
}

// Clears the old code and fits the card to its prompt, whose length depends on the address. The
// resize must come before setCard, which asks for the relayout that applies it. Prompts set later
// on this card do not change its height.
void LoginLayer::showCodePage(const std::string& email)
{
    codeEntry->setText("");
    const std::string text = "验证码已发送至 " + email + "，请查收（如未收到请检查垃圾邮件），10分钟内有效";
    codePrompt->setText(text);
    m_resizeCodeCard({ CodeCardWidth, CodeCardBaseHeight + wrappedLabelExtraHeight(text, CodeCardWidth) });
    setCard(m_codeCard, Page::Code);
}

// Queues `fn` for the UI thread. The layer is looked up again when the task runs, because it may
// have gone between the queueing and the run; the result is then dropped.
void LoginLayer::post(const char* name, std::function<void(LoginLayer&)> fn)
{
    std::weak_ptr<LoginLayer> weak = weak_from_this();
    m_enqueueUI(name, [weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

// The shared end of a login and a finished registration. What is saved is the name and password as
// sent, while the shell receives the name, id and token from the service's answer.
void LoginLayer::succeed(const billing::LoginResult& answer, const std::string& user, const std::string& password)
{
    // A login that works is kept even when it cannot be saved; the operator
    // hears that it will not be remembered, at every login it fails.
    const StatusSource source = statusSource::store(m_services.store->path());
    std::optional<core::UnreadFile> aside;
    auto saved = m_services.store->Save(user, password, &aside);
    // Save fills `aside` when it set an unreadable file aside. This is reported apart from the
    // outcome of the save, which may have worked or failed.
    if (aside && m_services.status)
        m_services.status->holdStatusText("状态：登录信息文件 " + setAsideWords(*aside));
    if (!saved) {
        core::logf("[account] saved login not written: %v", saved.error());
        if (m_services.status)
            m_services.status->fail(source, "状态：登录信息没有记住 - " + fileFailureWords(saved.error()));
    } else if (m_services.status) {
        // Uses the same source as the failure above, so a save that works withdraws the earlier
        // report.
        m_services.status->recover(source);
    }
    // Comes last and runs after a failed save too, since saving does not decide whether the login
    // counts.
    if (m_onLoginSuccess)
        m_onLoginSuccess(LoginIdentity { answer.Username, answer.UserID, answer.Token });
}

void LoginLayer::login()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Taken as typed, without trimming. The copies travel with the request, so the login saved
    // later is the one that was sent, even if the entries are edited meanwhile.
    const std::string user = userEntry->text(), password = passwordEntry->text();
    if (user.empty() || password.empty()) {
        loginPrompt->setText("请输入用户名和密码");
        return;
    }
    loginButton->disable();
    loginPrompt->setText("正在登录...");
    std::weak_ptr<LoginLayer> weak = weak_from_this();
    // The work holds the client strongly and the layer weakly: the call can finish after the layer
    // is gone, and its result is then not posted.
    m_services.calls->background("account_login", [weak, client = m_services.client, user, password, fp = m_fingerprint] {
        auto answer = client->Login(user, password, fp);
        if (auto self = weak.lock())
            self->post("login_result", [answer = std::move(answer), user, password](LoginLayer& l) {
                // Enabled before the outcome is looked at, so a failed login can be tried again.
                l.loginButton->enable();
                if (!answer) {
                    l.loginPrompt->setText(loginErrorMessage(answer.error()));
                    return;
                }
                l.succeed(*answer, user, password);
            });
    });
}

void LoginLayer::requestCode()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Name and email are trimmed before the check, so spaces do not count towards the length; the
    // passwords are checked and sent as typed.
    const std::string user = core::trimmed(regUserEntry->text()), email = core::trimmed(regEmailEntry->text());
    const std::string password = regPasswordEntry->text(), confirm = regConfirmEntry->text();
    if (auto problem = registrationFormProblem(user, email, password, confirm)) {
        registerPrompt->setText(*problem);
        return;
    }
    requestCodeButton->disable();
    registerPrompt->setText("正在发送验证码...");
    std::weak_ptr<LoginLayer> weak = weak_from_this();
    m_services.calls->background("account_request_code",
        [weak, client = m_services.client, user, email, password, fp = m_fingerprint] {
            auto answer = client->RequestRegistrationCode(user, email, password, fp);
            if (auto self = weak.lock())
                self->post("register_request_code_result", [answer = std::move(answer), user, email, password](LoginLayer& l) {
                    l.requestCodeButton->enable();
                    if (!answer) {
                        l.registerPrompt->setText(registrationErrorMessage(answer.error()));
                        return;
                    }
                    // Stored only once the service has accepted the request. Verify and resend use
                    // these values rather than the entries, which the operator can edit after
                    // going back.
                    l.m_pendingUser = user;
                    l.m_pendingEmail = email;
                    l.m_pendingPassword = password;
                    l.showCodePage(email);
                });
        });
}

void LoginLayer::verify()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const std::string code = core::trimmed(codeEntry->text());
    if (code.empty()) {
        codePrompt->setText("请输入验证码");
        return;
    }
    verifyButton->disable();
    codePrompt->setText("正在验证...");
    std::weak_ptr<LoginLayer> weak = weak_from_this();
    // Only the email and the code are sent. The user name and password go along because succeed
    // needs them to save the login.
    m_services.calls->background("account_verify_code",
        [weak, client = m_services.client, email = m_pendingEmail, code, user = m_pendingUser, password = m_pendingPassword] {
            auto answer = client->VerifyRegistrationCode(email, code);
            if (auto self = weak.lock())
                self->post("register_verify_code_result", [answer = std::move(answer), user, password](LoginLayer& l) {
                    // After a failure the code card stays up with its entry untouched, so the code
                    // can be corrected and sent again.
                    l.verifyButton->enable();
                    if (!answer) {
                        l.codePrompt->setText(verificationErrorMessage(answer.error()));
                        return;
                    }
                    l.succeed(*answer, user, password);
                });
        });
}

// Sends the same request as requestCode, with the pending values of the last accepted one. The
// form check is not repeated, since these values passed it. The card and the typed code stay as
// they are; only the prompt tells the outcome.
void LoginLayer::resend()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    resendButton->disable();
    codePrompt->setText("正在重新发送...");
    std::weak_ptr<LoginLayer> weak = weak_from_this();
    m_services.calls->background("account_resend_code",
        [weak, client = m_services.client, user = m_pendingUser, email = m_pendingEmail, password = m_pendingPassword,
            fp = m_fingerprint] {
            auto answer = client->RequestRegistrationCode(user, email, password, fp);
            if (auto self = weak.lock())
                self->post("register_resend_code_result", [answer = std::move(answer), email](LoginLayer& l) {
                    l.resendButton->enable();
                    // A resend fails with the same codes as a first request, so it uses the
                    // registration texts; a resend_cooldown with 30 seconds left, for example,
                    // shows that number.
                    l.codePrompt->setText(answer ? "验证码已重新发送至 " + email : registrationErrorMessage(answer.error()));
                });
        });
}

// The services are captured by value and copied into each layer, so the returned function does not
// depend on the caller's copy and can be called again.
SetupLoginWindowFn SetupLoginWindow(LoginServices services)
{
    return [services](Window& main, EnqueueUIFn enqueueUI, LoginSuccessFn onLoginSuccess) {
        // Must be make_shared, with build only afterwards, because build takes weak pointers from
        // the owning shared_ptr.
        auto layer = std::make_shared<LoginLayer>(main, services, std::move(enqueueUI), std::move(onLoginSuccess));
        layer->build();
        // The shell's hold on the page keeps the layer.
        return std::shared_ptr<LoginPagePort>(std::move(layer));
    };
}

} // namespace ui
