/*
 * Feeds counts and latencies of one 60 s window through sloStatusFlags, which derives rates and
 * pass marks, and on to buildSLOStatusText, which returns a key and the operator's text. Most
 * cases start from a healthy window and change a few figures, so a changed verdict can be traced
 * to them. The board text and the log line are built from the same figures and are compared too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/runtime/SloStatus.h"

namespace {

// A healthy busy window: 100 targets, all fine, latencies in range.
ui::SloWindowDeltas healthy()
{
    ui::SloWindowDeltas d;
    d.requested = 10;
    d.completed = 10;
    d.targetCompleted = 100;
    d.targetSuccess = 100;
    d.firstTargetDisplayed = 10;
    d.firstTargetP95 = 400;
    d.sentenceEndP95 = 800;
    d.previewP95 = 300;
    // Must not be zero: a busy window without any raises an alert of its own.
    d.noop = 3;
    return d;
}

TEST(SloStatus, EachThresholdPassesOnItsEdgeAndFailsJustPast)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer. Each edit
        // keeps the other figures within their limits, so at most one alert appears: with 16
        // failures the successes drop to 85, which still passes.
        void (*edit)(ui::SloWindowDeltas&);
        std::string alert; // empty: slo_ok
    };
    const Case cases[] = {
        { "success 85", [](auto& d) { d.targetSuccess = 85; }, "" },
        { "success 84", [](auto& d) { d.targetSuccess = 84; }, "服务质量告警：目标成功率84%" },
        { "failed 15", [](auto& d) { d.targetSuccess = 85; d.targetFailed = 15; }, "" },
        { "failed 16", [](auto& d) { d.targetSuccess = 85; d.targetFailed = 16; }, "服务质量告警：失败率16%" },
        { "timeout 5", [](auto& d) { d.targetFailed = 5; d.targetTimeout = 5; }, "" },
        { "timeout 6", [](auto& d) { d.targetFailed = 6; d.targetTimeout = 6; }, "服务质量告警：超时率6%" },
        { "first 899", [](auto& d) { d.firstTargetP95 = 899; }, "" },
        { "first 900", [](auto& d) { d.firstTargetP95 = 900; }, "服务质量告警：首译P95=900ms" },
        { "first 0", [](auto& d) { d.firstTargetP95 = 0; }, "服务质量告警：首译P95=0ms" },
        { "end 1199", [](auto& d) { d.sentenceEndP95 = 1199; }, "" },
        { "end 1200", [](auto& d) { d.sentenceEndP95 = 1200; }, "服务质量告警：句末P95=1200ms" },
        { "end 1", [](auto& d) { d.sentenceEndP95 = 1; }, "" },
        { "no noop", [](auto& d) { d.noop = 0; }, "服务质量告警：窗口去重样本不足" },
    };
    for (const auto& c : cases) {
        auto d = healthy();
        c.edit(d);
        auto [key, text] = ui::buildSLOStatusText(ui::sloStatusFlags(d));
        if (c.alert.empty()) {
            EXPECT_EQ(key, "slo_ok") << c.name << ": " << text;
        } else {
            EXPECT_EQ(key, "slo_alert") << c.name;
            EXPECT_EQ(text, c.alert) << c.name;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(ui::sloWindowLine(key, d).rfind(key + " window_s=60 ", 0), 0u) << c.name;
    }
}

TEST(SloStatus, IdleWindowIsOkWithZeroRates)
{
    // With nothing requested or completed, the zero rates and latencies that would fail a busy
    // window are let through.
    ui::SloWindowDeltas d;
    auto [key, text] = ui::buildSLOStatusText(ui::sloStatusFlags(d));
    EXPECT_EQ(key, "slo_ok");
    EXPECT_EQ(text, "SLO正常：成功率0% 超时0% 句末P95=0ms 首字P95=0ms noopΔ=0");
}

TEST(SloStatus, RequestsWithNothingShownListEveryFailureInOrder)
{
    ui::SloWindowDeltas d;
    d.requested = 4;
    d.targetCompleted = 10;
    d.targetFailed = 10;
    d.targetTimeout = 1;
    auto [key, text] = ui::buildSLOStatusText(ui::sloStatusFlags(d));
    EXPECT_EQ(key, "slo_alert");
    // One timeout in 10 targets gives 10%, and all 10 failing gives 100%. The text is compared
    // whole, so the order of the alerts is fixed as well.
    EXPECT_EQ(text, "服务质量告警：目标成功率0%，失败率100%，超时率10%，首译P95=0ms，句末P95=0ms，窗口去重样本不足");
}

TEST(SloStatus, TimeoutsCountAsFailuresToo)
{
    ui::SloWindowDeltas d = healthy();
    d.targetCompleted = 10;
    d.targetSuccess = 9;
    d.targetFailed = 1;
    // The same target is counted in both figures. At 10% each, the timeouts exceed their limit of
    // 5% while the failures stay within 15%.
    d.targetTimeout = 1;
    auto f = ui::sloStatusFlags(d);
    EXPECT_EQ(f.failedPct, 10u);
    EXPECT_EQ(f.timeoutPct, 10u);
    EXPECT_FALSE(f.timeoutOK);
    EXPECT_TRUE(f.failedOK);
}

TEST(SloStatus, OkTextBoardAndLineCarryTheFigures)
{
    auto d = healthy();
    d.contextCanceled = 30; // more than requested: the written rate stops at 100
    auto [key, text] = ui::buildSLOStatusText(ui::sloStatusFlags(d));
    EXPECT_EQ(text, "SLO正常：成功率100% 超时0% 句末P95=800ms 首字P95=400ms noopΔ=3");
    EXPECT_EQ(ui::sloBoardText(d), "SLO看板(60s) 句末p95=800ms 首字p95=400ms 预览p95=300ms noop_skip=3 成功率=100%");
    // Here 30 cancelled out of 10 requested would be 300%, written as 100. The whole line is
    // compared, so renaming or reordering a field fails the test.
    EXPECT_EQ(ui::sloWindowLine(key, d),
        "slo_ok window_s=60 batch_completion_rate_pct=100 context_canceled_pct=100 superseded=0 drop_stale=0 "
        "target_success_rate_pct=100 target_failed_rate_pct=0 target_timeout_rate_pct=0 target_completed=100 "
        "target_success=100 target_failed=0 target_timeout=0 noop_delta=3 first_target_display_p95_ms=400 "
        "first_preview_p95_ms=300 sentence_end_lock_p95_ms=800 first_target_displayed=10 requested=10 completed=10");
}

} // namespace
