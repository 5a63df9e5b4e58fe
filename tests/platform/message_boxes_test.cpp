#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "internal/platform/MessageBoxes.h"

namespace {

using platform::MessageBox;

struct Pipe {
    int fds[2] = { -1, -1 };
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string read()
    {
        char buf[4096];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
};

const MessageBox question { .title = "卸载沐澜声AI同传翻译", .text = "删除吗？", .icon = platform::BoxIcon::Question,
    .yesNo = true, .defaultYes = false };
const MessageBox notice { .title = "卸载沐澜声AI同传翻译", .text = "已卸载。" };

TEST(MessageBoxes, WithoutAWindowTheStreamGetsTheBoxAndTheDefaultAnswers)
{
    Pipe err;
    int windowed = 0;
    auto window = [&](const MessageBox&) -> std::optional<bool> {
        ++windowed;
        return true;
    };
    // No display: the window is never tried.
    auto boxes = platform::desktopMessageBoxes(core::Environment { { "HOME", "/h" } }, window, err.fds[1]);
    EXPECT_FALSE(boxes->show(question));
    EXPECT_TRUE(boxes->show(notice));
    EXPECT_EQ(windowed, 0);
    EXPECT_EQ(err.read(), "卸载沐澜声AI同传翻译：删除吗？（否）\n卸载沐澜声AI同传翻译：已卸载。\n");

    // A display: the window answers.
    boxes = platform::desktopMessageBoxes(core::Environment { { "DISPLAY", ":5" } }, window, err.fds[1]);
    EXPECT_TRUE(boxes->show(question));
    EXPECT_EQ(windowed, 1);
    EXPECT_EQ(err.read(), "");

    // A display that cannot be opened: the stream, for this box and the next.
    int failed = 0;
    boxes = platform::desktopMessageBoxes(core::Environment { { "DISPLAY", ":5" } },
        [&](const MessageBox&) -> std::optional<bool> {
            ++failed;
            return std::nullopt;
        },
        err.fds[1]);
    EXPECT_FALSE(boxes->show(question));
    EXPECT_TRUE(boxes->show(notice));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(err.read(), "卸载沐澜声AI同传翻译：删除吗？（否）\n卸载沐澜声AI同传翻译：已卸载。\n");
}

// A question nobody can see is answered No, even where Yes is the default,
// and ask() tells that nobody answered.
TEST(MessageBoxes, AQuestionNobodySeesIsNo)
{
    Pipe err;
    MessageBox yesByDefault = question;
    yesByDefault.defaultYes = true;
    auto boxes = platform::desktopMessageBoxes(core::Environment { { "HOME", "/h" } }, nullptr, err.fds[1]);
    EXPECT_FALSE(boxes->show(yesByDefault));
    EXPECT_EQ(boxes->ask(yesByDefault), std::nullopt);
    EXPECT_EQ(boxes->ask(notice), std::optional<bool>(true));
    EXPECT_EQ(err.read(), "卸载沐澜声AI同传翻译：删除吗？（否）\n卸载沐澜声AI同传翻译：删除吗？（否）\n卸载沐澜声AI同传翻译：已卸载。\n");

    // A window that answers: its answer, also through ask().
    boxes = platform::desktopMessageBoxes(core::Environment { { "DISPLAY", ":5" } },
        [](const MessageBox&) -> std::optional<bool> { return false; }, err.fds[1]);
    EXPECT_EQ(boxes->ask(yesByDefault), std::optional<bool>(false));
    EXPECT_EQ(err.read(), "");
}

} // namespace
