#include "internal/platform/MessageBoxes.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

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
        writeAll(m_fd, line);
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
    return std::make_unique<DesktopBoxes>(namesDisplay(env) ? std::move(windowed) : nullptr, fd);
}

} // namespace platform
