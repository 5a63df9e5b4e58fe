/*
 * Runs ShouldAutoSwitchRegion on hand-built probe results, without a network, and compares the
 * decision, target and reason. A switch is expected when the other region is usable and either
 * beats the current one by the 80 ms margin or the current one has no usable result. Three helpers
 * build the results for a table of cases; the later tests cover truncation to whole milliseconds
 * and the label of a result.
 */
#include <gtest/gtest.h>

#include "internal/dashscope/Probe.h"

namespace {

using namespace dashscope;
using std::chrono::milliseconds;

// The fourth field is set when the region answered but refused the key, so a usable result has the
// third true and the fourth false.
ProbeResult usable(const char* region, int ms) { return { region, milliseconds(ms), true, false, {} }; }
ProbeResult refused(const char* region, int ms) { return { region, milliseconds(ms), true, true, {} }; }
ProbeResult unreachable(const char* region) { return { region, milliseconds(5000), false, false, core::Error("dial tcp: i/o timeout") }; }

TEST(AutoSwitch, Cases)
{
    struct Case {
        const char* name;
        const char* current;
        std::vector<ProbeResult> results;
        bool doSwitch;
        const char* target;
        const char* reason;
    } cases[] = {
        { "faster by far", "singapore", { usable("singapore", 150), usable("beijing", 60) }, true, "beijing", "延迟由 150ms 降至 60ms" },
        { "79 ms better", "singapore", { usable("singapore", 150), usable("beijing", 71) }, false, "", "" },
        { "exactly 80 ms better", "singapore", { usable("singapore", 150), usable("beijing", 70) }, true, "beijing", "延迟由 150ms 降至 70ms" },
        { "slower", "beijing", { usable("singapore", 300), usable("beijing", 40) }, false, "", "" },
        { "current refuses the key", "singapore", { refused("singapore", 10), usable("beijing", 900) }, true, "beijing", "当前区域探测失败或密钥无效" },
        { "current unreachable", "beijing", { usable("singapore", 900), unreachable("beijing") }, true, "singapore", "当前区域探测失败或密钥无效" },
        { "other unreachable", "singapore", { unreachable("singapore"), unreachable("beijing") }, false, "", "" },
        { "other unreachable, current fine", "singapore", { usable("singapore", 900), unreachable("beijing") }, false, "", "" },
        { "other refuses the key", "singapore", { unreachable("singapore"), refused("beijing", 5) }, false, "", "" },
        { "no current result", "singapore", { usable("beijing", 500) }, true, "beijing", "当前区域探测失败或密钥无效" },
        { "no candidate", "singapore", { usable("singapore", 500) }, false, "", "" },
        { "empty", "singapore", {}, false, "", "" },
    };
    for (const auto& c : cases) {
        // The margin is inclusive: from 150 ms, a rival at 70 is 80 better and wins, while one at
        // 71 is 79 better and does not.
        auto got = ShouldAutoSwitchRegion(c.current, c.results, 80);
        EXPECT_EQ(got.doSwitch, c.doSwitch) << c.name;
        EXPECT_EQ(got.target, c.target) << c.name;
        EXPECT_EQ(got.reason, c.reason) << c.name;
    }
}

TEST(AutoSwitch, LatencyIsTruncatedToWholeMilliseconds)
{
    // Rounding would give 151 and 61 here; cutting off the fraction gives the 150 and 60 in the
    // reason.
    std::vector<ProbeResult> r = { { "singapore", std::chrono::microseconds(150999), true, false, {} },
        { "beijing", std::chrono::microseconds(60999), true, false, {} } };
    EXPECT_EQ(ShouldAutoSwitchRegion("singapore", r, 80).reason, "延迟由 150ms 降至 60ms");
}

TEST(AutoSwitch, CustomerLabel)
{
    EXPECT_EQ(usable("beijing", 42).CustomerLabel(), "北京 (42ms)");
    EXPECT_EQ((ProbeResult { "singapore", std::chrono::microseconds(42999), true, true, {} }).CustomerLabel(), "新加坡 (42ms)");
    // A region that did not answer shows only its name, though the result carries 5000 ms.
    EXPECT_EQ(unreachable("singapore").CustomerLabel(), "新加坡");
}

} // namespace
