/*
 * Takes the login layer through signing in, remembering a login and registering with a code, using
 * the web-service fake and a session store on disk. The layer's UI work goes through the context's
 * queue, so a tap leaves the page waiting until answer() runs the call, delivers the result and
 * draws it. The tests read the layer's own entries, prompts and buttons, the recorded status line
 * and the saved login. Store and folder last for the whole case, which lets a second build() act
 * as a restart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <random>

#include "internal/billing/SessionStore.h"
#include "internal/platform/DataProtector.h"
#include "internal/ui/account/LoginLayer.h"
#include "tests/ui/account/AccountGuiKit.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/Theme.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/text/TextLayout.h"

using namespace toolkit;

namespace {

// Fills the window under the layer and counts the taps that get through to it.
class Behind : public Rectangle, public Tappable {
public:
    Behind()
        : Rectangle(Color { 40, 40, 40, 255 })
    {
    }
    void onTapped(const PointEvent&) override { ++taps; }
    int taps = 0;
};

// Members are destroyed in reverse order, so the store goes before the protector it was given, and
// the folder with the files of both goes last.
struct LoginLayerTest : ::testing::Test, AccountGuiKit {
    TempFolder dir;
    std::unique_ptr<platform::DataProtector> protector;
    std::unique_ptr<billing::SessionStore> store;
    std::shared_ptr<Behind> behind = std::make_shared<Behind>();
    std::shared_ptr<Window> window;
    std::shared_ptr<ui::LoginLayer> layer;
    std::vector<ui::LoginIdentity> signedIn;
    RecordedStatus status;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        // The protector and the layer are both pointed at this machine id, in place of the host's.
        std::ofstream(dir.path / "machine-id") << "0123456789abcdef0123456789abcdef\n";
        protector = platform::makeKeyFileProtector({ dir.path / "key", { dir.path / "machine-id" } });
        store = std::make_unique<billing::SessionStore>(dir.path / "billing_session.json", *protector);
        auto& d = test::TestDriver::instance();
        window = d.app().newWindow("沐澜声 - 主控制台");
        // Without padding the content reaches the window's edge, so a tap at { 5, 5 } hits
        // `behind` when nothing covers it.
        window->setPadded(false);
        window->setContent(newStack({ behind }));
        window->resize({ 900, 760 });
        window->show();
        d.runFrames(2);
    }
    void TearDown() override
    {
        // The layer was built on *window, so it is released before the window closes.
        layer.reset();
        if (window)
            window->close();
    }

    // Each call makes a new layer on the same window, store and service. An earlier layer is
    // replaced only after the new one has been constructed, so hide its page before calling again.
    void build()
    {
        ui::LoginServices s;
        s.client = service->sharedClient();
        s.store = store.get();
        s.calls = service;
        s.status = &status;
        s.machineIdPaths = std::vector { dir.path / "machine-id" };
        layer = std::make_shared<ui::LoginLayer>(*window, s,
            [this](std::string name, std::function<void()> fn) { context->queue().enqueueUI(name, std::move(fn)); },
            [this](const ui::LoginIdentity& who) { signedIn.push_back(who); });
        layer->build();
        layer->showLoginPage();
        frames();
    }
    void frames() { test::TestDriver::instance().runFrames(2); }
    // The service answers, then the page shows the answer.
    void answer()
    {
        // The order matters: settle() runs the request and the UI task with its result, and only
        // then do the frames lay out and draw the new state.
        settle();
        frames();
    }
    Size cardSize() const { return layer->currentCard()->size(); }
    std::string texts() const
    {
        // The line break after each text keeps a search from matching across two neighbouring
        // texts.
        std::string all;
        for (auto& t : test::TestDriver::instance().shownTexts(*window))
            all += t + "\n";
        return all;
    }
};

TEST_F(LoginLayerTest, CardsShowTheirTextsAtTheirSizesAndCoverTheWindow)
{
    build();
    ASSERT_TRUE(layer->added());
    EXPECT_EQ(window->canvas().overlays().size(), 1u);
    EXPECT_EQ(cardSize(), (Size { ui::LoginCardWidth, ui::LoginCardHeight }));
    for (auto t : { "沐澜声 - 登录页面", "用户名", "密码", "登录", "请先登录后再使用", "还没有账号？点此注册" })
        EXPECT_NE(texts().find(t), std::string::npos) << t;
    EXPECT_EQ(layer->userEntry->placeholder(), "请输入用户名");
    EXPECT_TRUE(layer->passwordEntry->password());
    EXPECT_EQ(layer->fingerprint().size(), 64u);

    // The control window behind takes no tap.
    auto& d = test::TestDriver::instance();
    d.tap(*window, { 5, 5 });
    EXPECT_EQ(behind->taps, 0);

    ASSERT_TRUE(d.tapCaption(*window, "还没有账号？点此注册"));
    frames();
    EXPECT_EQ(layer->page(), ui::LoginLayer::Page::Register);
    EXPECT_EQ(cardSize(), (Size { ui::RegisterCardWidth, ui::RegisterCardHeight }));
    for (auto t : { "注册新账号", "邮箱", "确认密码", "获取验证码", "请填写以下信息完成注册", "已有账号？返回登录" })
        EXPECT_NE(texts().find(t), std::string::npos) << t;
    ASSERT_TRUE(d.tapCaption(*window, "已有账号？返回登录"));
    frames();
    EXPECT_EQ(layer->page(), ui::LoginLayer::Page::Login);

    // Shown again it is not added twice; hidden, the window is free.
    layer->showLoginPage();
    EXPECT_EQ(window->canvas().overlays().size(), 1u);
    layer->hideLoginPage();
    // The second call finds the page already hidden and must change nothing.
    layer->hideLoginPage();
    frames();
    EXPECT_TRUE(window->canvas().overlays().empty());
    // The same point as before now reaches the rectangle, which shows that the earlier zero was
    // the layer's doing and not a missed target.
    d.tap(*window, { 5, 5 });
    EXPECT_EQ(behind->taps, 1);
}

TEST_F(LoginLayerTest, LoginWaitsForTheAnswerKeepsWhatWasTypedAndSavesTheLogin)
{
    build();
    auto& d = test::TestDriver::instance();
    // An empty form is refused on the page itself: the prompt changes without answer().
    ASSERT_TRUE(d.tapCaption(*window, "登录"));
    EXPECT_EQ(layer->loginPrompt->text(), "请输入用户名和密码");

    d.typeInto(*layer->userEntry, "alice");
    d.typeInto(*layer->passwordEntry, "wrong");
    ASSERT_TRUE(d.tapCaption(*window, "登录"));
    EXPECT_TRUE(layer->loginButton->disabled());
    EXPECT_EQ(layer->loginPrompt->text(), "正在登录...");
    // Enter while the button waits sends nothing more.
    d.pressKeyOn(layer->passwordEntry, KeyEvent { "Return" });
    answer();
    // Counts both ports. A second request from the Enter key would have run in the same answer()
    // and made this 2, and so would a repeat of the refused login on the backup.
    EXPECT_EQ(callsTo("POST", "/api/v1/login"), 1u);
    EXPECT_FALSE(layer->loginButton->disabled());
    EXPECT_EQ(layer->loginPrompt->text(), "用户名或密码错误");
    EXPECT_EQ(layer->userEntry->text(), "alice");
    EXPECT_TRUE(signedIn.empty());

    // Only the password is replaced; the name left in its entry goes out with the second try.
    layer->passwordEntry->setText("pw-alice");
    d.pressKeyOn(layer->passwordEntry, KeyEvent { "Return" });
    answer();
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_EQ(signedIn[0].userName, "alice");
    EXPECT_EQ(signedIn[0].userID, alice);
    EXPECT_FALSE(signedIn[0].token.empty());
    auto saved = store->Load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (std::pair<std::string, std::string> { "alice", "pw-alice" }));

    // A second start fills both entries from the saved login.
    layer->hideLoginPage();
    // The new layer starts with empty entries and fills them from the store, which still holds the
    // login saved above.
    build();
    EXPECT_EQ(layer->userEntry->text(), "alice");
    EXPECT_EQ(layer->passwordEntry->text(), "pw-alice");

    // Without the service the prompt says so.
    fake.refuse(fakes::WebPort::Primary, true);
    // Both ports have to refuse, because the client knows both addresses and could still get its
    // answer from the other.
    fake.refuse(fakes::WebPort::Backup, true);
    ASSERT_TRUE(d.tapCaption(*window, "登录"));
    answer();
    EXPECT_EQ(layer->loginPrompt->text(), "无法连接服务器，请检查网络后重试");
}

// "Remember me" that does not stick is said: a login whose saved login
// cannot be written (here: the key it is protected with is open to others)
// still logs in, and the status line holds why at every such login, until a
// login is remembered again.
TEST_F(LoginLayerTest, ALoginThatCannotBeRememberedIsToldEveryTime)
{
    // Protecting any text creates the key file, which must exist before its mode can be changed.
    ASSERT_TRUE(protector->protect("x", "e")); // the key exists
    ASSERT_EQ(::chmod((dir.path / "key").c_str(), 0644), 0);
    build();
    auto& d = test::TestDriver::instance();
    // Two rounds, since one could not tell a message given every time from one given only at the
    // first failure: both lists must hold 1 entry after the first round and 2 after the second.
    for (int i = 0; i < 2; ++i) {
        // In the first round the page is already up, and showing it again adds nothing.
        layer->showLoginPage();
        layer->userEntry->setText("alice");
        layer->passwordEntry->setText("pw-alice");
        ASSERT_TRUE(d.tapCaption(*window, "登录"));
        answer();
        ASSERT_EQ(signedIn.size(), std::size_t(i + 1));
        ASSERT_EQ(status.held.size(), std::size_t(i + 1)) << "told at every login it fails";
        EXPECT_TRUE(status.held[i].starts_with("状态：登录信息没有记住 - ")) << status.held[i];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "billing_session.json"));
    // Two failures were told but one is held: the recording line keys them by source, so the
    // second replaced the first.
    EXPECT_EQ(status.failingCount(), 1u);

    // Mended: the next login that is remembered ends it.
    ASSERT_EQ(::chmod((dir.path / "key").c_str(), 0600), 0);
    // The key is private to its owner again, so this login, the third in all, can be saved.
    layer->showLoginPage();
    layer->userEntry->setText("alice");
    layer->passwordEntry->setText("pw-alice");
    ASSERT_TRUE(d.tapCaption(*window, "登录"));
    answer();
    ASSERT_EQ(signedIn.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "billing_session.json"));
    EXPECT_EQ(status.failingCount(), 0u) << status.last();
    // A single release answers both failures, and it carries the words held when the recovery
    // came.
    ASSERT_EQ(status.released.size(), 1u);
    EXPECT_TRUE(status.released[0].starts_with("状态：登录信息没有记住 - ")) << status.released[0];
}

TEST_F(LoginLayerTest, RegistrationGoesThroughTheCodeCard)
{
    build();
    auto& d = test::TestDriver::instance();
    ASSERT_TRUE(d.tapCaption(*window, "还没有账号？点此注册"));
    frames();
    // A long address wraps the code prompt to three lines.
    auto theme = currentTheme();
    // The width a prompt line can use: the card less padding and inner padding on both sides.
    const float usable = ui::CodeCardWidth - 2 * theme->size(sizes::Padding) - 2 * theme->size(sizes::InnerPadding);
    std::string email;
    // Used both to measure the prompt and to check it later, so the text measured is the text
    // expected.
    auto promptFor = [](const std::string& e) { return "验证码已发送至 " + e + "，请查收（如未收到请检查垃圾邮件），10分钟内有效"; };
    // Adds one c at a time until the prompt's width on a single line, divided by the usable width,
    // rounds up to 3; a ratio of 2.1 does, 1.9 does not. The address is searched for and not fixed
    // because text width depends on font and theme. The width only grows, so the shortest address
    // must need three lines or fewer.
    for (std::string local = "c"; email.empty(); local += "c") {
        const float w = textWidth(promptFor(local + "@example.com"), theme->size(sizes::Text), TextStyle {});
        if (std::ceil(w / usable) == 3)
            email = local + "@example.com";
    }
    // The blanks stay in the entry as typed, but the account is made without them: the signed-in
    // name at the end is plain carol.
    layer->regUserEntry->setText(" carol ");
    layer->regEmailEntry->setText(email);
    // Seven bytes, one short of the minimum, so the form refuses it before a code is requested.
    layer->regPasswordEntry->setText("1234567");
    layer->regConfirmEntry->setText("1234567");
    ASSERT_TRUE(d.tapCaption(*window, "获取验证码"));
    EXPECT_EQ(layer->registerPrompt->text(), "密码至少需要8位");
    layer->regPasswordEntry->setText("pw-carol-1");
    layer->regConfirmEntry->setText("pw-carol-1");
    // Makes the code known to the test, which types the same digits in the last step.
    fake.setRegistrationCode("135790");
    ASSERT_TRUE(d.tapCaption(*window, "获取验证码"));
    EXPECT_TRUE(layer->requestCodeButton->disabled());
    EXPECT_EQ(layer->registerPrompt->text(), "正在发送验证码...");
    answer();
    ASSERT_EQ(layer->page(), ui::LoginLayer::Page::Code);
    EXPECT_EQ(layer->codePrompt->text(), promptFor(email));
    // What each line after the first adds to the card. The prompt takes three lines, so the card
    // is its base height plus 2 * line.
    const float line = theme->size(sizes::LineSpacing) + lineHeight(theme->size(sizes::Text), TextStyle {});
    EXPECT_FLOAT_EQ(cardSize().height, ui::CodeCardBaseHeight + 2 * line);
    EXPECT_FLOAT_EQ(cardSize().width, ui::CodeCardWidth);
    for (auto t : { "输入验证码", "验证并完成注册", "重新发送验证码", "信息填错了？返回上一步重新填写" })
        EXPECT_NE(texts().find(t), std::string::npos) << t;

    // Back and forth keeps what was typed.
    ASSERT_TRUE(d.tapCaption(*window, "信息填错了？返回上一步重新填写"));
    frames();
    EXPECT_EQ(layer->page(), ui::LoginLayer::Page::Register);
    EXPECT_EQ(layer->regUserEntry->text(), " carol ");
    EXPECT_EQ(layer->regConfirmEntry->text(), "pw-carol-1");
    // The kept values are enough to ask for a code again without typing anything.
    ASSERT_TRUE(d.tapCaption(*window, "获取验证码"));
    answer();
    ASSERT_EQ(layer->page(), ui::LoginLayer::Page::Code);

    ASSERT_TRUE(d.tapCaption(*window, "重新发送验证码"));
    EXPECT_TRUE(layer->resendButton->disabled());
    answer();
    EXPECT_FALSE(layer->resendButton->disabled());
    EXPECT_EQ(layer->codePrompt->text(), "验证码已重新发送至 " + email);

    // With no code entered the prompt answers at once; a wrong code needs the service, hence the
    // disabled button and answer() below.
    ASSERT_TRUE(d.tapCaption(*window, "验证并完成注册"));
    EXPECT_EQ(layer->codePrompt->text(), "请输入验证码");
    layer->codeEntry->setText("000000");
    ASSERT_TRUE(d.tapCaption(*window, "验证并完成注册"));
    EXPECT_TRUE(layer->verifyButton->disabled());
    answer();
    EXPECT_EQ(layer->codePrompt->text(), "验证码错误，请重新输入");
    // The blanks around the code are dropped before it is compared, and Enter submits just as the
    // button does.
    layer->codeEntry->setText(" 135790 ");
    d.pressKeyOn(layer->codeEntry, KeyEvent { "Return" });
    answer();
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_EQ(signedIn[0].userName, "carol");
    auto saved = store->Load();
    ASSERT_TRUE(saved);
    // Finishing the registration also signs in and remembers the login, with the trimmed name and
    // the password typed on the card before.
    EXPECT_EQ(*saved, (std::pair<std::string, std::string> { "carol", "pw-carol-1" }));
}

} // namespace
