#include <gtest/gtest.h>

#include "internal/dashscope/Probe.h"
#include "internal/net/HttpClient.h"
#include "tests/fakes/DashScopeFakes.h"

namespace {

using namespace dashscope;
using namespace std::chrono_literals;

// The probe asks "<default workspace id>.<workspace host suffix>". Splitting
// the loopback address between the two lands it on a local server whose
// certificate names 127.0.0.1.
RegionHosts onLoopback(int port) { return { "127.0.0.1:" + std::to_string(port), "1:" + std::to_string(port), "127.0.0" }; }

struct ProbeTest : ::testing::Test {
    RegionSettings regions = defaultRegionSettings();
    void point(int singaporePort, int beijingPort)
    {
        regions.singapore = onLoopback(singaporePort);
        regions.beijing = onLoopback(beijingPort);
    }
};

TEST_F(ProbeTest, ReachableUnauthorizedAndLatency)
{
    fakes::ProbeFake ok(200, 40ms);
    fakes::ProbeFake refused(401, 0ms);
    point(ok.port(), refused.port());
    EXPECT_EQ(probeEndpoint(regions, "singapore"), "https://127.0.0.1:" + std::to_string(ok.port()) + "/compatible-mode/v1/models");
    net::HttpClient client({ ok.caPem() });

    auto r = ProbeRegion(core::Context::background(), regions, " Singapore ", "  sk-key ", 30s, client);
    EXPECT_EQ(r.region, "singapore");
    EXPECT_TRUE(r.reachable);
    EXPECT_FALSE(r.unauthorized);
    EXPECT_TRUE(r.err.ok());
    EXPECT_GE(r.latency, 40ms);
    EXPECT_EQ(ok.authorizations(), std::vector<std::string> { "Bearer sk-key" });

    r = ProbeRegion(core::Context::background(), regions, "beijing", "", 30s, client);
    EXPECT_TRUE(r.reachable);
    EXPECT_TRUE(r.unauthorized);
    // The prefix goes out even without a key (the server's parser trims the
    // blank that follows it).
    EXPECT_EQ(refused.authorizations(), std::vector<std::string> { "Bearer" });
    EXPECT_EQ(r.CustomerLabel().rfind("北京 (", 0), 0u);

    // No connection is reused: every probe pays for its own set-up.
    ProbeRegion(core::Context::background(), regions, "singapore", "k", 30s, client);
    EXPECT_EQ(ok.connections(), 2);
}

TEST_F(ProbeTest, UnreachableRegionAndParallelProbe)
{
    fakes::ProbeFake ok(200, 0ms);
    fakes::BlackHolePort hole;
    point(hole.port(), ok.port());
    net::HttpClient client({ ok.caPem() });
    // Long enough for a TLS set-up on a loaded two-core machine under the
    // sanitizers; the black hole takes all of it, so it also sets how long
    // this test runs.
    auto results = ProbeAllRegions(core::Context::background(), regions, { { "beijing", "bj-key" } }, 6s, client);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].region, "singapore");
    EXPECT_FALSE(results[0].reachable);
    EXPECT_FALSE(results[0].err.ok());
    auto why = results[0].err.message();
    EXPECT_TRUE(why.find("timeout") != std::string::npos || why.find("deadline exceeded") != std::string::npos) << why;
    EXPECT_GE(results[0].latency, 5900ms);
    EXPECT_EQ(results[0].CustomerLabel(), "新加坡");
    EXPECT_EQ(results[1].region, "beijing");
    EXPECT_TRUE(results[1].reachable);
    EXPECT_EQ(ok.authorizations(), std::vector<std::string> { "Bearer bj-key" });

    auto decision = ShouldAutoSwitchRegion("singapore", results, 80);
    EXPECT_TRUE(decision.doSwitch);
    EXPECT_EQ(decision.target, "beijing");
    EXPECT_EQ(decision.reason, "当前区域探测失败或密钥无效");
    EXPECT_FALSE(ShouldAutoSwitchRegion("beijing", results, 80).doSwitch);
}

TEST_F(ProbeTest, RefusedConnection)
{
    point(1, 1);
    net::HttpClient client;
    auto r = ProbeRegion(core::Context::background(), regions, "singapore", "k", 0s, client);
    EXPECT_FALSE(r.reachable);
    EXPECT_NE(r.err.message().find("connection refused"), std::string::npos) << r.err.message();
}

} // namespace
