/*
 * Table-driven checks of net::parseUrl and of the rule that decides where credentials may be sent.
 * The tables' failure messages carry the row's input, so a broken row can be told from its
 * neighbours. The cases share no state and need no server.
 */
#include <gtest/gtest.h>

#include "internal/net/Url.h"

TEST(Url, ParsesTheTransportsSchemes)
{
    // With no port given, https and wss yield 443. The third row pins a lower-cased scheme,
    // dropped user info and an empty path turned into "/". An IPv6 host loses its brackets in host
    // but regains them in hostPort, and redacted leaves out the query.
    struct Case {
        std::string in;
        std::string scheme, host;
        int port;
        std::string target, hostPort, redacted;
    } cases[] = {
        { "https://dashscope.example.com/compatible-mode/v1/models", "https", "dashscope.example.com", 443,
            "/compatible-mode/v1/models", "dashscope.example.com:443", "https://dashscope.example.com/compatible-mode/v1/models" },
        { "wss://h.example/api-ws/v1/realtime?model=qwen3-asr-flash-realtime", "wss", "h.example", 443,
            "/api-ws/v1/realtime?model=qwen3-asr-flash-realtime", "h.example:443", "wss://h.example/api-ws/v1/realtime" },
        { "HTTP://user:pw@127.0.0.1:8080", "http", "127.0.0.1", 8080, "/", "127.0.0.1:8080", "http://127.0.0.1:8080/" },
        { "ws://[::1]:9000/x?key=secret", "ws", "::1", 9000, "/x?key=secret", "[::1]:9000", "ws://[::1]:9000/x" },
    };
    for (const auto& c : cases) {
        auto u = net::parseUrl(c.in);
        ASSERT_TRUE(u) << c.in << ": " << u.error().message();
        EXPECT_EQ(u->scheme, c.scheme) << c.in;
        EXPECT_EQ(u->host, c.host) << c.in;
        EXPECT_EQ(u->port, c.port) << c.in;
        EXPECT_EQ(u->target, c.target) << c.in;
        EXPECT_EQ(u->hostPort(), c.hostPort) << c.in;
        EXPECT_EQ(u->redacted(), c.redacted) << c.in;
    }
    // In turn: empty, no scheme, an unsupported scheme, no host, a space in the host.
    for (std::string bad : { "", "example.com/x", "ftp://example.com/", "https://", "http://exa mple.com/" })
        EXPECT_FALSE(net::parseUrl(bad)) << bad;
}

TEST(Url, CredentialsTravelEncryptedExceptToLoopback)
{
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        { "https://api.example.com/v2/translate", true },
        { "wss://dashscope.example.com/api-ws/v1/inference", true },
        { "http://127.0.0.1:5000/v1/chat/completions", true },
        { "http://127.8.9.10/", true },
        { "ws://localhost:1234/ws", true },
        { "http://[::1]:80/", true },
        { "http://api.example.com/v2/translate", false },
        { "ws://dashscope.example.com/api-ws/v1/inference", false },
        { "http://localhost.example.com/", false },
        { "http://128.0.0.1/", false },
        { "http://[::2]/", false },
        { "not a url", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(net::checkCredentialTransport(c.url)), c.allowed) << c.url;
    EXPECT_TRUE(net::isLoopbackHost("LOCALHOST"));
    EXPECT_TRUE(net::isLoopbackHost("[::1]"));
    EXPECT_FALSE(net::isLoopbackHost("0.0.0.0"));
}
