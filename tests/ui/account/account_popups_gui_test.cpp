/*
 * Drives the password dialog and the support dialog in a real window, with the web-service fake
 * behind them. A tap only starts a request; settle() runs it on the manual clock and then the UI
 * task that carries the answer, so the waiting state can be checked in between. Frames are run
 * before sizes are compared or a popup is expected to be gone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "internal/ui/account/AccountPopups.h"
#include "tests/ui/account/AccountGuiKit.h"
#include "toolkit/Image.h"
#include "toolkit/Shapes.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"

using namespace toolkit;

namespace {

// A 2 x 1 PNG: the picture is drawn twice as wide as high.
const unsigned char WidePng[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xd1, 0x49, 0x20, 0x56, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0x0f, 0x00, 0x01, 0x02, 0x01, 0x00, 0x42, 0xbe,
    0xbc, 0x68, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };

// A new fixture is made for each case, so the fake, its users and the clock start afresh, while
// the test driver is shared by the whole process.
struct AccountPopupsTest : ::testing::Test, AccountGuiKit {
    std::shared_ptr<Window> window;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        auto& d = test::TestDriver::instance();
        window = d.app().newWindow("沐澜声 - 主控制台");
        window->setContent(newStack({ std::make_shared<Rectangle>(Color { 30, 30, 30, 255 }) }));
        window->resize({ 900, 760 });
        window->show();
        d.runFrames(2);
    }
    void TearDown() override
    {
        // The driver's app outlives the case, so the window has to be closed here; it is null when
        // SetUp ended before making it.
        if (window)
            window->close();
    }
    test::TestDriver& td() { return test::TestDriver::instance(); }
    // The placeholder is what tells the dialog's entries apart, so the texts passed in must equal
    // the dialog's exactly.
    std::shared_ptr<Entry> entry(const std::string& placeholder)
    {
        return td().find<Entry>(*window, [&](Entry& e) { return e.placeholder() == placeholder; });
    }
    bool shows(const std::string& text) { return td().findByCaption(*window, text) != nullptr; }
};

TEST_F(AccountPopupsTest, PasswordChangeChecksWaitsForTheAnswerAndStaysOpen)
{
    client().SetToken(fake.issueToken(alice));
    // The dialog posts its UI work through this function, which puts it on the context's queue:
    // nothing posted shows until the queue is pumped.
    auto popup = ui::ShowChangePasswordDialog(*window, service->sharedClient(), service,
        [this](std::string n, std::function<void()> fn) { context->queue().enqueueUI(n, std::move(fn)); });
    td().runFrames(2);
    ASSERT_TRUE(popup->shown());
    for (auto t : { "修改密码", "旧密码（当前正在使用的密码）", "新密码", "确认新密码（再输入一遍新密码）", "提交", "关闭" })
        EXPECT_TRUE(shows(t)) << t;
    auto submit = td().findByCaption<Button>(*window, "提交");
    EXPECT_EQ(submit->importance(), Importance::Success);
    // Taken before the first message appears, to measure how much the status line adds.
    const float closedHeight = popup->content()->size().height;

    ASSERT_TRUE(td().tapCaption(*window, "提交"));
    td().runFrames(2);
    EXPECT_TRUE(shows("请输入旧密码"));
    EXPECT_GT(popup->content()->size().height, closedHeight) << "the status line takes its room";
    // The form cannot know that this password is wrong, so it moves on to the next empty field.
    // The form's own refusals show without settle().
    entry("请输入当前正在使用的密码")->setText("wrong");
    ASSERT_TRUE(td().tapCaption(*window, "提交"));
    EXPECT_TRUE(shows("新密码不能为空"));
    entry("请输入新密码")->setText("n");
    entry("请再输入一遍新密码")->setText("m");
    ASSERT_TRUE(td().tapCaption(*window, "提交"));
    EXPECT_TRUE(shows("两次输入的新密码不一致"));

    // A one-character password is the service's to judge.
    entry("请再输入一遍新密码")->setText("n");
    ASSERT_TRUE(td().tapCaption(*window, "提交"));
    EXPECT_TRUE(submit->disabled());
    EXPECT_TRUE(shows("正在提交..."));
    // Until this runs, the request is unanswered and the button stays disabled.
    settle();
    td().runFrames(2);
    EXPECT_FALSE(submit->disabled());
    EXPECT_TRUE(shows("旧密码不正确"));

    entry("请输入当前正在使用的密码")->setText("pw-alice");
    ASSERT_TRUE(td().tapCaption(*window, "提交"));
    settle();
    td().runFrames(2);
    EXPECT_TRUE(shows("密码已修改，其它设备上的登录已自动下线"));
    // Read from the fake itself, which proves that the change arrived and was not merely
    // announced.
    EXPECT_EQ(fake.password(alice), "n");
    EXPECT_TRUE(popup->shown());
    ASSERT_TRUE(td().tapCaption(*window, "关闭"));
    td().runFrames(1);
    EXPECT_FALSE(popup->shown());
}

TEST_F(AccountPopupsTest, SupportPictureFitsItsBoxOrTheFallbackSaysItIsMissing)
{
    TempFolder with, without;
    std::filesystem::create_directories(with.path / "assets/app_icon");
    // The stream is a temporary, so the file is written and closed when this statement ends,
    // before the loader looks for it.
    std::ofstream(with.path / "assets/app_icon" / ui::SupportPictureFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(WidePng), sizeof WidePng);

    ui::IconLoader icons({ with.path });
    auto popup = ui::ShowContactSupportDialog(*window, icons);
    td().runFrames(2);
    EXPECT_TRUE(shows("联系客服"));
    EXPECT_TRUE(shows("微信扫码联系客服"));
    EXPECT_FALSE(shows("客服二维码图片缺失，请联系开发者补充"));
    auto picture = td().find<Image>(*window);
    ASSERT_TRUE(picture);
    // The box is at least the full side both ways although the picture is 2 x 1; Contain scales
    // the picture inside it and keeps its proportions.
    EXPECT_GE(picture->size().width, ui::SupportPictureSide);
    EXPECT_GE(picture->size().height, ui::SupportPictureSide);
    EXPECT_EQ(picture->fillMode, ImageFill::Contain);
    ASSERT_TRUE(td().tapCaption(*window, "关闭"));
    td().runFrames(1);
    EXPECT_FALSE(popup->shown());

    // The first dialog must be gone by now: its caption would still be found in the window and
    // fail the last check.
    ui::IconLoader none({ without.path });
    popup = ui::ShowContactSupportDialog(*window, none);
    td().runFrames(2);
    EXPECT_TRUE(popup->shown());
    EXPECT_TRUE(shows("客服二维码图片缺失，请联系开发者补充"));
    EXPECT_FALSE(shows("微信扫码联系客服"));
}

} // namespace
