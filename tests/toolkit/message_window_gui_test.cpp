/*
 * Checks that a message window gives one answer for each way of leaving it, and that a notice
 * stays up just as long as the work it covers. The first test opens a fresh window per case, acts
 * on it through the test driver and reads the collected answers. The second looks for the notice
 * from inside the work itself and keeps hold of it to check that it closes afterwards.
 */
#include "widget_fixture.h"

#include <chrono>
#include <thread>

#include "toolkit/MainThread.h"
#include "toolkit/dialogs/MessageWindow.h"

using namespace gui;

TEST(MessageWindow, ButtonsKeysAndClosingAnswer)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    const MessageWindowRequest question { .title = "卸载沐澜声AI同传翻译",
        .text = "是否同时删除这台电脑上保存的软件设置和登录信息？",
        .icon = "question",
        .yesNo = true,
        .defaultYes = false };
    // Without yesNo there is a single button, and closing the window counts as true, whereas
    // closing the question counts as false.
    const MessageWindowRequest notice { .title = "卸载沐澜声AI同传翻译", .text = "沐澜声AI同传翻译已卸载。" };

    struct Case {
        const char* name;
        MessageWindowRequest request;
        std::function<void(Window&)> act;
        bool answer;
    };
    const Case cases[] = {
        { "Yes", question, [&](Window& w) { ASSERT_TRUE(d.tapCaption(w, "是")); }, true },
        { "No", question, [&](Window& w) { ASSERT_TRUE(d.tapCaption(w, "否")); }, false },
        { "Return gives the default", question, [&](Window& w) { d.pressKey(w, { "Return" }); }, false },
        { "Escape", question, [&](Window& w) { d.pressKey(w, { "Escape" }); }, false },
        { "closing", question, [&](Window& w) { w.requestClose(); }, false },
        { "OK", notice, [&](Window& w) { ASSERT_TRUE(d.tapCaption(w, "确定")); }, true },
        { "closing a notice", notice, [&](Window& w) { w.requestClose(); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A list and not a single bool, so that a callback made twice, or not at all, fails the
        // comparison too.
        std::vector<bool> answers;
        auto w = openMessageWindow(d.app(), c.request, [&](bool a) { answers.push_back(a); });
        d.runFrames(2);
        auto texts = d.shownTexts(*w);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.request.text), texts.end());
        // An ASSERT inside act returns from that lambda only, so the checks below still run after
        // a caption was not found.
        c.act(*w);
        d.runFrames(1);
        EXPECT_EQ(answers, std::vector<bool> { c.answer });
        EXPECT_TRUE(w->closed());
    }
}

// The notice stands while the work runs, with its text and no button to
// press, and goes when the work has ended.
TEST(MessageWindow, ANoticeStandsWhileItsWorkRuns)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    const MessageWindowRequest notice { .title = "沐澜声AI同传翻译", .text = "正在整理安装目录，请稍候……" };
    std::shared_ptr<Window> during;
    std::vector<std::string> texts;
    // Starts as true so that only a real look at the window can turn it false.
    bool button = true;
    runNoticeWhile(d.app(), notice, [&] {
        // Until the notice is painted; the minute is a hang guard only.
        for (int i = 0; i < 6000 && std::find(texts.begin(), texts.end(), notice.text) == texts.end(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The windows are read on the main thread. The work waits for each look to end, so the
            // captured variables need no lock.
            runOnMainAndWait([&] {
                for (auto& w : d.app().driver().windows())
                    if (w->title() == notice.title && !w->closed())
                        during = w;
                if (during) {
                    texts = d.shownTexts(*during);
                    button = d.findByCaption(*during, "确定") != nullptr;
                }
            });
        }
    });
    ASSERT_TRUE(during) << "no notice while the work ran";
    EXPECT_NE(std::find(texts.begin(), texts.end(), notice.text), texts.end());
    EXPECT_FALSE(button) << "a notice has nothing to answer";
    EXPECT_TRUE(during->closed());
}
