// The update flow's two dialogs on a window: what the mandatory card says
// and how its bar and status follow a download, and the failure question.
#include <gtest/gtest.h>

#include "internal/ui/account/UpdateDialogs.h"
#include "toolkit/Shapes.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"

using namespace toolkit;

namespace {

// Runs the real dialogs on a real window and drives them by their captions, so a changed caption
// breaks these tests.
struct UpdateDialogsTest : ::testing::Test {
    std::shared_ptr<Window> window;
    // Built on a reference to the window, which therefore has to exist first; being declared after
    // it, the dialogs are also destroyed before the fixture lets go of the window.
    std::unique_ptr<ui::ToolkitUpdateDialogs> dialogs;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        window = td().app().newWindow("沐澜声 - 主控制台");
        window->setContent(newStack({ std::make_shared<Rectangle>(Color { 30, 30, 30, 255 }) }));
        window->resize({ 900, 760 });
        window->show();
        td().runFrames(2);
        dialogs = std::make_unique<ui::ToolkitUpdateDialogs>(*window);
    }
    void TearDown() override
    {
        // The window is still null if SetUp ended before creating it, and TearDown runs even then.
        if (window)
            window->close();
    }
    test::TestDriver& td() { return test::TestDriver::instance(); }
    bool shows(const std::string& text) { return td().findByCaption(*window, text) != nullptr; }
};

TEST_F(UpdateDialogsTest, MandatoryCardFollowsTheDownload)
{
    int started = 0;
    const std::string message = "最新版本 v1.2.0（当前 v1.1.17）。\n\n客户端版本过低，无法保证运行稳定，请更新后使用。";
    dialogs->showMandatory(message, [&] { ++started; });
    td().runFrames(2);
    auto& d = *dialogs->mandatory();
    ASSERT_TRUE(d.shown());
    EXPECT_TRUE(shows("必须更新"));
    EXPECT_TRUE(shows(message));
    // No way out but updating.
    EXPECT_EQ(d.dismissButton(), nullptr);
    // With neither a dismiss nor a confirm button from the dialog itself, the update button in the
    // content is the only one offered.
    EXPECT_EQ(d.confirmButton(), nullptr);
    EXPECT_GE(d.content()->minSize().width, ui::kUpdateDialogWidth);
    EXPECT_FALSE(dialogs->bar()->visible());
    EXPECT_FALSE(dialogs->status()->visible());
    auto button = td().findByCaption<Button>(*window, "立即更新并重启");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->importance(), Importance::High);

    ASSERT_TRUE(td().tapCaption(*window, "立即更新并重启"));
    td().runFrames(1);
    EXPECT_EQ(started, 1);
    // The button is disabled by the first tap, which is what keeps the second tap from starting
    // another update.
    EXPECT_TRUE(button->disabled());
    EXPECT_TRUE(dialogs->bar()->visible());
    EXPECT_EQ(dialogs->status()->text(), "正在准备更新…");
    // A second tap does nothing.
    td().tapCaption(*window, "立即更新并重启");
    EXPECT_EQ(started, 1);

    // A known size moves the bar; an unknown one shows megabytes alone.
    dialogs->showProgress(5 << 20, 20 << 20);
    EXPECT_EQ(dialogs->status()->text(), "正在下载更新：5.0 MB / 20.0 MB");
    EXPECT_DOUBLE_EQ(dialogs->bar()->fraction(), 0.25);
    // An unknown total gives no fraction, so the bar keeps its last position of 0.25 while the
    // text goes on counting.
    dialogs->showProgress(7 << 20, -1);
    EXPECT_EQ(dialogs->status()->text(), "正在下载更新：7.0 MB");
    EXPECT_DOUBLE_EQ(dialogs->bar()->fraction(), 0.25);
}

TEST_F(UpdateDialogsTest, FailureAsksDownloadPageOrQuit)
{
    // The card must have been shown once, because mandatory() is dereferenced in the loop.
    dialogs->showMandatory("m", [] {});
    td().runFrames(1);
    for (const auto& [caption, want] : { std::pair { "去下载页手动更新", true }, std::pair { "退出", false } }) {
        // An empty optional keeps "not answered" apart from the answer false.
        std::optional<bool> answer;
        // In the second round the card is already hidden, so hiding it again must do no harm.
        dialogs->hideMandatory();
        dialogs->showFailure("自动更新失败：boom\n\n请去下载页手动下载新版本安装包，更新后才能继续使用。",
            [&](bool page) { answer = page; });
        td().runFrames(2);
        EXPECT_FALSE(dialogs->mandatory()->shown());
        EXPECT_TRUE(shows("自动更新失败"));
        EXPECT_TRUE(shows("自动更新失败：boom\n\n请去下载页手动下载新版本安装包，更新后才能继续使用。"));
        ASSERT_TRUE(td().tapCaption(*window, caption));
        td().runFrames(1);
        EXPECT_EQ(answer, want) << caption;
        EXPECT_FALSE(dialogs->failure()->shown());
    }
}

} // namespace
