// A small program driven through the test control channel: a label, a
// button, a drop-down, an entry and, below the fold of a scroll container, a
// radio group and a button, in one window. It stands in for the real
// console until the shell serves the channel itself.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Application.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/ControlChannel.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"

int main()
{
    // The program's entry: the one place it reads its environment.
    const auto env = core::Environment::fromProcess();
    auto created = toolkit::Application::create("com.simultalk.channelprobe", core::Clock::steady(), env);
    if (!created) {
        std::fprintf(stderr, "channel_probe_app: %s\n", created.error().message().c_str());
        return 1;
    }
    auto& app = **created;
    auto channel = toolkit::test::ControlChannel::openFromEnvironment(env);

    auto status = toolkit::Label::make("等待");
    auto echo = toolkit::Label::make("输入：");
    int presses = 0;
    auto button = toolkit::Button::make("按我", [&] { status->setText("已按 " + std::to_string(++presses)); });
    auto language = toolkit::Select::make({ "英语", "日语", "法语" },
        [&](const std::string& v) { status->setText("语言：" + v); });
    language->setSelectedQuietly("英语");
    auto entry = toolkit::Entry::make();
    entry->setPlaceholder("输入");
    entry->setChangeHandler([&](const std::string& v) { echo->setText("输入：" + v); });

    std::vector<toolkit::ObjectPtr> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back(toolkit::Label::make("第 " + std::to_string(i) + " 行"));
    auto speed = toolkit::RadioGroup::make({ "慢", "快" });
    speed->setRequired(true);
    speed->setSelected("慢");
    speed->setChangeHandler([&](const std::string& v) { status->setText("速度：" + v); });
    rows.push_back(speed);
    rows.push_back(toolkit::Button::make("底部", [&] { status->setText("已按底部"); }));
    auto below = toolkit::Scroll::make(toolkit::newVBox(rows));
    below->setMinSize({ 280, 60 });

    auto window = app.newWindow("通道测试");
    window->setContent(toolkit::newVBox({ status, button, language, entry, echo, below }));
    window->resize({ 320, 240 });
    window->setOnClosed([&] { app.quit(); });
    core::Subscription served;
    if (channel)
        served = app.driver().addFrameCallback([&] { channel->serveFrame(app); });
    window->show();
    app.run();
    std::puts("channel_probe_app: closed");
    return 0;
}
