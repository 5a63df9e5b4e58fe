// A small program driven through the test control channel: a label, a
// button, a drop-down and an entry in one window. It stands in for the real
// console until the shell serves the channel itself.
#include <cstdio>
#include <memory>
#include <string>

#include "toolkit/Application.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/testing/ControlChannel.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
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

    auto window = app.newWindow("通道测试");
    window->setContent(toolkit::newVBox({ status, button, language, entry, echo }));
    window->resize({ 320, 240 });
    window->setOnClosed([&] { app.quit(); });
    if (channel)
        app.driver().addFrameCallback([&] { channel->serveFrame(app); });
    window->show();
    app.run();
    std::puts("channel_probe_app: closed");
    return 0;
}
