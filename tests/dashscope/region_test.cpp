/*
 * Checks region names, the addresses derived from settings and the form of the built-in workspace
 * ids. Region names are first reduced to beijing or singapore, with singapore standing in for
 * unrecognised input. DefaultLLMEndpointRegion is the stricter reverse lookup: it can answer with
 * no region, where DetectRegionFromLLMEndpoint falls back to singapore.
 */
#include <gtest/gtest.h>

#include "internal/dashscope/Region.h"

namespace {

using namespace dashscope;

TEST(DashScopeRegion, NormaliseAndLabel)
{
    // Case and outer blanks are forgiven, spelling is not: bejing becomes singapore.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = { { "", "singapore" }, { "Singapore", "singapore" }, { "bejing", "singapore" }, { " BEIJING ", "beijing" } };
    for (auto& c : cases)
        EXPECT_EQ(NormalizeRegion(c.in), c.want) << c.in;
    EXPECT_EQ(Label("beijing"), "北京");
    EXPECT_EQ(Label("anything"), "新加坡");
}

TEST(DashScopeRegion, EndpointsFollowTheSettings)
{
    RegionSettings s;
    s.beijing = { "bj.example", "bj-ws.example", "ws-bj" };
    // The port is part of the host string and has to survive into the match further down.
    s.singapore = { "sg.example:8443", "sg-ws.example", "ws-sg" };

    EXPECT_EQ(LLMEndpoint(s, "beijing"), "https://bj.example/compatible-mode/v1/chat/completions");
    EXPECT_EQ(LLMEndpointForWorkspace(s, " x ", " ws-1 "), "https://ws-1.sg-ws.example/compatible-mode/v1/chat/completions");
    EXPECT_EQ(LLMEndpointForWorkspace(s, "beijing", "  "), "https://bj.example/compatible-mode/v1/chat/completions");
    EXPECT_EQ(DefaultWorkspaceID(s, "beijing"), "ws-bj");

    EXPECT_EQ(DetectRegionFromLLMEndpoint(s, " HTTPS://BJ.example/x "), "beijing");
    EXPECT_EQ(DetectRegionFromLLMEndpoint(s, "https://sg.example:8443/x"), "singapore");
    // A beijing workspace address is not recognised by its suffix and reads as singapore.
    EXPECT_EQ(DetectRegionFromLLMEndpoint(s, "https://ws-1.bj-ws.example/x"), "singapore");
    EXPECT_EQ(DetectRegionFromLLMEndpoint(s, ""), "singapore");

    // The default workspace's own address counts as a default one, and the trailing slash is
    // ignored.
    EXPECT_EQ(DefaultLLMEndpointRegion(s, "https://ws-bj.bj-ws.example/compatible-mode/v1/chat/completions/"), "beijing");
    EXPECT_EQ(DefaultLLMEndpointRegion(s, "https://sg.example:8443/compatible-mode/v1/chat/completions"), "singapore");
    EXPECT_FALSE(DefaultLLMEndpointRegion(s, "https://proxy.example/compatible-mode/v1/chat/completions"));
    EXPECT_FALSE(DefaultLLMEndpointRegion(s, ""));
}

TEST(DashScopeRegion, BuiltInWorkspaceIdsHaveTheServiceForm)
{
    auto s = defaultRegionSettings();
    for (const auto& id : { s.beijing.defaultWorkspaceID, s.singapore.defaultWorkspaceID }) {
        // 19 is the three characters of ws- plus 16 lowercase letters or digits.
        ASSERT_EQ(id.size(), 19u) << id;
        EXPECT_TRUE(id.starts_with("ws-"));
        for (char c : id.substr(3))
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << id;
    }
}

} // namespace
