#pragma once

#include <functional>
#include <memory>

#include "internal/core/Subscription.h"

namespace toolkit {
class Application;
namespace test {
class ControlChannel;
}
}

// The program's end of the test control channel: opened only in a build
// with the channel and when the environment names an inherited socket, then
// served once per frame of the loop. Its quit is the shell's own quit, so a
// test ends the program the way the close button does.
namespace ui {

class ServedTestChannel {
public:
    // Null when there is no channel.
    static std::unique_ptr<ServedTestChannel> open(toolkit::Application& app, std::function<void()> quit);
    ~ServedTestChannel();
    ServedTestChannel(const ServedTestChannel&) = delete;
    ServedTestChannel& operator=(const ServedTestChannel&) = delete;

private:
    ServedTestChannel(toolkit::Application& app, std::unique_ptr<toolkit::test::ControlChannel> channel);

    toolkit::Application& m_app;
    std::unique_ptr<toolkit::test::ControlChannel> m_channel;
    core::Subscription m_frames;
};

} // namespace ui
