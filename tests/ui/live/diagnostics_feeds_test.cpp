#include <string>

#include <gtest/gtest.h>

#include "tests/ui/translation/RoadFakes.h"
#include "internal/ui/live/DiagnosticsFeeds.h"

using namespace std::chrono_literals;

// The ticker reads the real road: after one sentence at two targets the
// label and the minute's verdict carry the road's own figures.
TEST(DiagnosticsFeeds, TickerReadsTheTranslationRoad)
{
    roadtest::RoadHarness h;
    h.commit("你好，欢迎大家。");
    ASSERT_TRUE(h.settle());

    struct Port final : ui::TranslationRoadDiagnostics {
        using TranslationRoadDiagnostics::TranslationRoadDiagnostics;
        std::string label;
        void setLabel(const std::string& text) override { label = text; }
    };
    auto port = std::make_shared<Port>(*h.road);
    const std::string& label = port->label;
    ui::DiagnosticsSources s;
    s.queue = &h.queue;
    s.port = port;
    ui::DiagnosticsTicker ticker(h.clock, nullptr, s);
    for (int i = 0; i < 12; ++i) {
        h.clock.advance(5s);
        ticker.tick();
    }
    ASSERT_TRUE(h.settle());
    EXPECT_NE(label.find("batch requested=1 completed=1(100%)"), std::string::npos) << label;
    EXPECT_NE(label.find("target success=2(100%)"), std::string::npos) << label;
    EXPECT_NE(label.find(" | 目标语言状态：英语 正常"), std::string::npos) << label;
    // The sentence was more than a minute ago: no first-display sample lies
    // in the window, so the first-target check fails while requests count.
    EXPECT_EQ(ticker.statusKey(), "slo_alert");
    EXPECT_NE(ticker.statusText().find("首译P95=0ms"), std::string::npos) << ticker.statusText();
}
