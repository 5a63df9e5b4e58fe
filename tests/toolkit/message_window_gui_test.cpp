#include "widget_fixture.h"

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
        std::vector<bool> answers;
        auto w = openMessageWindow(d.app(), c.request, [&](bool a) { answers.push_back(a); });
        d.runFrames(2);
        auto texts = d.shownTexts(*w);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.request.text), texts.end());
        c.act(*w);
        d.runFrames(1);
        EXPECT_EQ(answers, std::vector<bool> { c.answer });
        EXPECT_TRUE(w->closed());
    }
}
