/*
 * Joins the test control channel to the application's frame loop. The factory returns null without
 * a channel; otherwise the quit handler is set before the object registers its frame callback, so
 * the first served frame can already quit.
 */
#include "internal/ui/shell/TestChannel.h"

#include "toolkit/Application.h"
#include "toolkit/MainThread.h"
#include "toolkit/testing/ControlChannel.h"

namespace ui {

std::unique_ptr<ServedTestChannel> ServedTestChannel::open(toolkit::Application& app, std::function<void()> quit)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto channel = toolkit::test::ControlChannel::openFromEnvironment(app.context().environment());
    if (!channel)
        return nullptr;
    channel->setQuitHandler(std::move(quit));
    return std::unique_ptr<ServedTestChannel>(new ServedTestChannel(app, std::move(channel)));
}

ServedTestChannel::ServedTestChannel(toolkit::Application& app, std::unique_ptr<toolkit::test::ControlChannel> channel)
    : m_app(app)
    , m_channel(std::move(channel))
{
    m_frames = m_app.driver().addFrameCallback([this] { m_channel->serveFrame(m_app); });
}

ServedTestChannel::~ServedTestChannel()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The callback uses this and m_channel, so it is unregistered before either goes away.
    m_frames.reset();
}

} // namespace ui
