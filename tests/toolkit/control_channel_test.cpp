/*
 * Feeds a table of environment values to `ControlChannel::openFromEnvironment` and checks which of
 * them yield a channel. One end of a socket pair plays the inherited descriptor; the other stays
 * with the test and shows when the channel lets go.
 */
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "toolkit/testing/ControlChannel.h"

using toolkit::test::ControlChannel;
using toolkit::test::controlChannelFdVariable;

namespace {

// The channel opens only for a variable naming an inherited socket, and
// never passes the claim on to programs the child starts.
TEST(ControlChannel, OpensOnlyForAnInheritedSocket)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Descriptors 0 to 2 are the standard streams, so a lower number here would repeat the
    // "standard stream" case instead of testing a plain file.
    int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 3);

    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool opens;
    };
    // Spaces around the number are accepted, a trailing "x" is not. Where built() is false, even
    // the real socket must be refused.
    const Case cases[] = {
        { "unset", std::nullopt, false },
        { "not a number", "abc", false },
        { "trailing junk", std::to_string(sv[1]) + "x", false },
        { "standard stream", "2", false },
        { "not a socket", std::to_string(file), false },
        { "closed descriptor", "987654", false },
        { "socket", " " + std::to_string(sv[1]) + " ", ControlChannel::built() },
    };
    for (const auto& c : cases) {
        const auto env = c.value ? core::Environment { { controlChannelFdVariable, *c.value } } : core::Environment {};
        auto channel = ControlChannel::openFromEnvironment(env);
        EXPECT_EQ(channel != nullptr, c.opens) << c.name;
        if (channel) {
            // socketpair() made the descriptor without this flag, so opening the channel must have
            // set it.
            EXPECT_TRUE(::fcntl(sv[1], F_GETFD) & FD_CLOEXEC);
            EXPECT_FALSE(channel->closed());
            channel.reset(); // closes the socket
            char byte;
            EXPECT_EQ(::recv(sv[0], &byte, 1, 0), 0) << "the test end sees the hang-up";
        }
    }
    ::close(file);
    ::close(sv[0]);
}

} // namespace
