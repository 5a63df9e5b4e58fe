/*
 * Shows notices and questions in a window where one is possible, otherwise as a line on a file
 * descriptor. DesktopBoxes tries its window function first and hands the box to its StreamBoxes
 * when that gives no answer. In both classes show is ask with a missing answer turned into No.
 */
#include "internal/platform/MessageBoxes.h"

#include <string_view>

#include "internal/core/Files.h"

namespace platform {

namespace {

class StreamBoxes final : public MessageBoxes {
public:
    explicit StreamBoxes(int fd)
        : m_fd(fd)
    {
    }
    bool show(const MessageBox& box) override { return ask(box).value_or(false); }
    std::optional<bool> ask(const MessageBox& box) override
    {
        std::string line = box.title + "：" + box.text;
        if (box.yesNo)
            line += "（否）";
        line += "\n";
        core::writeAll(m_fd, line);
        if (box.yesNo)
            return std::nullopt;
        return true;
    }

private:
    int m_fd;
};

class DesktopBoxes final : public MessageBoxes {
public:
    DesktopBoxes(WindowedBox windowed, int fd)
        : m_windowed(std::move(windowed))
        , m_stream(fd)
    {
    }
    bool show(const MessageBox& box) override { return ask(box).value_or(false); }
    std::optional<bool> ask(const MessageBox& box) override
    {
        if (m_windowed) {
            // The optional tells whether the box was shown, the bool inside what was answered. A
            // No therefore returns here and is not asked again on the stream.
            if (auto answer = m_windowed(box))
                return *answer;
            m_windowed = nullptr; // no display after all: the rest go to the stream too
        }
        return m_stream.ask(box);
    }

private:
    WindowedBox m_windowed;
    StreamBoxes m_stream;
};

} // namespace

std::unique_ptr<MessageBoxes> streamMessageBoxes(int fd) { return std::make_unique<StreamBoxes>(fd); }

bool namesDisplay(const core::Environment& env)
{
    return !env.trimmed("DISPLAY").empty() || !env.trimmed("WAYLAND_DISPLAY").empty();
}

std::unique_ptr<MessageBoxes> desktopMessageBoxes(const core::Environment& env, WindowedBox windowed, int fd)
{
    // Without a named display the function is empty from the start, so the first box already goes
    // to the stream.
    return std::make_unique<DesktopBoxes>(namesDisplay(env) ? std::move(windowed) : nullptr, fd);
}

} // namespace platform
