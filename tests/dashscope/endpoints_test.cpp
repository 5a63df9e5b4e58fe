#include <gtest/gtest.h>

#include "internal/dashscope/Region.h"

namespace {

using namespace dashscope;

// Restores the real region settings after a test changed them.
struct SettingsGuard {
    RegionSettings saved = regionSettings();
    ~SettingsGuard() { setRegionSettings(saved); }
};

RegionSettings fakeSettings()
{
    RegionSettings s;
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
    SettingsGuard guard;
    setRegionSettings(fakeSettings());
    EXPECT_EQ(ASRBaseURL("beijing"), "wss://bj.example.test/api-ws/v1/realtime");
    EXPECT_EQ(ASRBaseURL("x"), "wss://sg.example.test/api-ws/v1/realtime");
    EXPECT_EQ(ASRBaseURLForWorkspace(" BeiJing ", " ws-abc "), "wss://ws-abc.bj-ws.example.test/api-ws/v1/realtime");
    // A workspace of blanks is no workspace.
    EXPECT_EQ(ASRBaseURLForWorkspace("beijing", "   "), "wss://bj.example.test/api-ws/v1/realtime");
    EXPECT_EQ(InferenceBaseURLForWorkspace("singapore", "ws-x"), "wss://ws-x.sg-ws.example.test/api-ws/v1/inference");
    EXPECT_EQ(InferenceBaseURLForWorkspace("singapore", ""), "wss://sg.example.test/api-ws/v1/inference");
    EXPECT_EQ(LLMEndpoint("beijing"), "https://bj.example.test/compatible-mode/v1/chat/completions");
    EXPECT_EQ(LLMEndpointForWorkspace("beijing", "ws-y"), "https://ws-y.bj-ws.example.test/compatible-mode/v1/chat/completions");
    EXPECT_EQ(probeEndpoint("beijing"), "https://ws-bj00000000000001.bj-ws.example.test/compatible-mode/v1/models");
    EXPECT_EQ(probeEndpoint("singapore"), "https://ws-sg00000000000001.sg-ws.example.test/compatible-mode/v1/models");
    EXPECT_EQ(DefaultWorkspaceID("BEIJING"), "ws-bj00000000000001");
}

TEST(RegionEndpoints, DetectFromRealtimeURL)
{
    SettingsGuard guard;
    setRegionSettings(fakeSettings());
    EXPECT_EQ(DetectRegionFromASRURL("wss://SG.example.test/api-ws/v1/realtime"), "singapore");
    EXPECT_EQ(DetectRegionFromASRURL("  wss://bj.example.test/api-ws/v1/realtime "), "beijing");
    // Per-workspace addresses of either region read as singapore.
    EXPECT_EQ(DetectRegionFromASRURL(ASRBaseURLForWorkspace("beijing", "ws-1")), "singapore");
    EXPECT_EQ(DetectRegionFromASRURL(""), "singapore");
    EXPECT_EQ(DetectRegionFromLLMEndpoint(LLMEndpoint("beijing")), "beijing");
}

} // namespace
