/*
 * Pins the exact addresses built from a RegionSettings, and the reverse step of reading a region
 * back from an address. Invented hosts flow from fakeSettings through the builders, so the
 * expectations do not depend on the built-in settings. The tests compare strings and make no
 * connection.
 */
#include <gtest/gtest.h>

#include "internal/dashscope/Region.h"

namespace {

using namespace dashscope;

RegionSettings fakeSettings()
{
    RegionSettings s;
    // The fields run as shared host, workspace host suffix and default workspace id; a workspace
    // address puts an id in front of the suffix.
    s.beijing = { "bj.example.test", "bj-ws.example.test", "ws-bj00000000000001" };
    s.singapore = { "sg.example.test", "sg-ws.example.test", "ws-sg00000000000001" };
    return s;
}

TEST(RegionEndpoints, LabelTables)
{
    EXPECT_EQ(regionByLabel.at("北京"), "beijing");
    EXPECT_EQ(regionByLabel.at("新加坡"), "singapore");
    EXPECT_EQ(regionLabels.at("singapore"), "新加坡");
}

TEST(RegionEndpoints, Builders)
{
    const RegionSettings s = fakeSettings();
    EXPECT_EQ(ASRBaseURL(s, "beijing"), "wss://bj.example.test/api-ws/v1/realtime");
    // An unknown region falls back to singapore.
    EXPECT_EQ(ASRBaseURL(s, "x"), "wss://sg.example.test/api-ws/v1/realtime");
    // Blanks around both arguments are dropped, and the region is matched without regard to case.
    EXPECT_EQ(ASRBaseURLForWorkspace(s, " BeiJing ", " ws-abc "), "wss://ws-abc.bj-ws.example.test/api-ws/v1/realtime");
    // A workspace of blanks is no workspace.
    EXPECT_EQ(ASRBaseURLForWorkspace(s, "beijing", "   "), "wss://bj.example.test/api-ws/v1/realtime");
    EXPECT_EQ(InferenceBaseURLForWorkspace(s, "singapore", "ws-x"), "wss://ws-x.sg-ws.example.test/api-ws/v1/inference");
    EXPECT_EQ(InferenceBaseURLForWorkspace(s, "singapore", ""), "wss://sg.example.test/api-ws/v1/inference");
    EXPECT_EQ(LLMEndpoint(s, "beijing"), "https://bj.example.test/compatible-mode/v1/chat/completions");
    EXPECT_EQ(LLMEndpointForWorkspace(s, "beijing", "ws-y"), "https://ws-y.bj-ws.example.test/compatible-mode/v1/chat/completions");
    // The probe address uses the region's default workspace id, not the shared host.
    EXPECT_EQ(probeEndpoint(s, "beijing"), "https://ws-bj00000000000001.bj-ws.example.test/compatible-mode/v1/models");
    EXPECT_EQ(probeEndpoint(s, "singapore"), "https://ws-sg00000000000001.sg-ws.example.test/compatible-mode/v1/models");
    EXPECT_EQ(DefaultWorkspaceID(s, "BEIJING"), "ws-bj00000000000001");
}

TEST(RegionEndpoints, DetectFromRealtimeURL)
{
    const RegionSettings s = fakeSettings();
    // The host is matched without regard to case; an empty address, below, reads as singapore.
    EXPECT_EQ(DetectRegionFromASRURL(s, "wss://SG.example.test/api-ws/v1/realtime"), "singapore");
    EXPECT_EQ(DetectRegionFromASRURL(s, "  wss://bj.example.test/api-ws/v1/realtime "), "beijing");
    // Per-workspace addresses of either region read as singapore.
    EXPECT_EQ(DetectRegionFromASRURL(s, ASRBaseURLForWorkspace(s, "beijing", "ws-1")), "singapore");
    EXPECT_EQ(DetectRegionFromASRURL(s, ""), "singapore");
    EXPECT_EQ(DetectRegionFromLLMEndpoint(s, LLMEndpoint(s, "beijing")), "beijing");
}

} // namespace
