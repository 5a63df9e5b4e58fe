#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/StatusLine.h"

namespace {

using namespace std::chrono_literals;
using ui::StatusKind;

// One write to the status line, or a release (kind empty), after `wait` on
// the manual clock; with neither kind nor text, the moment the line looks
// whether a standing status is due back (the console's timer).
struct Step {
    core::Duration wait;
    std::optional<StatusKind> kind;
    std::string text;
};

constexpr auto Held = StatusKind::Held;
constexpr auto Operator = StatusKind::Operator;
constexpr auto Progress = StatusKind::Progress;
constexpr auto Standing = StatusKind::Standing;

// What the line shows after each step, in order.
std::vector<std::string> shown(const std::vector<Step>& steps)
{
    core::ManualClock clock;
    ui::StatusRule rule(clock);
    std::string line = "状态：等待输入";
    std::vector<std::string> out;
    for (const auto& s : steps) {
        clock.advance(s.wait);
        if (!s.kind && s.text.empty()) {
            if (auto back = rule.standing())
                line = *back;
        } else if (!s.kind) {
            if (auto next = rule.release(s.text))
                line = *next;
        } else if (rule.admit(*s.kind, s.text)) {
            line = s.text;
        } else if (auto back = rule.standing()) {
            line = *back;
        }
        out.push_back(line);
    }
    return out;
}

TEST(StatusRule, OperatorStatusesStayReadableHeldOnesStayUntilLetGo)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "progress shows while nothing else does",
            { { 0s, Progress, "识别中" }, { 10ms, Progress, "翻译中..." } }, { "识别中", "翻译中..." } },
        { "an operator status outlasts the progress of its first two seconds",
            { { 0s, Operator, "已清屏" }, { 0s, Progress, "翻译中..." }, { 1999ms, Progress, "等待输入" },
                { 1ms, Progress, "识别中" } },
            { "已清屏", "已清屏", "已清屏", "识别中" } },
        { "a later operator status replaces it at once and is readable as long",
            { { 0s, Operator, "Qwen3 ASR 已停止" }, { 100ms, Operator, "已切换 ASR 引擎，请重新启动 ASR" },
                { 1950ms, Progress, "等待输入" }, { 50ms, Progress, "等待输入" } },
            { "Qwen3 ASR 已停止", "已切换 ASR 引擎，请重新启动 ASR", "已切换 ASR 引擎，请重新启动 ASR", "等待输入" } },
        { "a held status outlasts every progress until it is let go",
            { { 0s, Held, "泰语 异常" }, { 1h, Progress, "识别中" }, { 0s, {}, "泰语 异常" },
                { 0s, Progress, "翻译中..." } },
            { "泰语 异常", "泰语 异常", "泰语 异常", "翻译中..." } },
        { "letting go of another text keeps the hold",
            { { 0s, Held, "鉴权失败" }, { 0s, {}, "泰语 异常" }, { 5s, Progress, "等待输入" } },
            { "鉴权失败", "鉴权失败", "鉴权失败" } },
        { "a held status replaces an operator status at once, and another held one replaces it",
            { { 0s, Operator, "已清屏" }, { 10ms, Held, "同步失败" }, { 10ms, Held, "鉴权失败" },
                { 5s, Progress, "等待输入" } },
            { "已清屏", "同步失败", "鉴权失败", "鉴权失败" } },
        { "an operator status replaces a held one, which is gone after its two seconds",
            { { 0s, Held, "泰语 异常" }, { 1s, Operator, "已清屏" }, { 1s, Progress, "等待输入" },
                { 1s, Progress, "识别中" } },
            { "泰语 异常", "已清屏", "已清屏", "识别中" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.steps), c.lines) << c.name;
}

TEST(StatusRule, AFailedSaveStandsUntilASaveSucceeds)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "progress never replaces it",
            { { 0s, Standing, "偏好设置保存失败" }, { 1h, Progress, "识别中" } }, { "偏好设置保存失败", "偏好设置保存失败" } },
        { "an operator answer shows for its two seconds, then the failure is back",
            { { 0s, Standing, "偏好设置保存失败" }, { 1s, Operator, "已保存 2 条替换规则" }, { 1s, {}, "" },
                { 1s, {}, "" }, { 0s, Progress, "等待输入" } },
            { "偏好设置保存失败", "已保存 2 条替换规则", "已保存 2 条替换规则", "偏好设置保存失败", "偏好设置保存失败" } },
        { "progress after the operator's two seconds brings it back too",
            { { 0s, Standing, "偏好设置保存失败" }, { 0s, Operator, "已清屏" }, { 3s, Progress, "识别中" } },
            { "偏好设置保存失败", "已清屏", "偏好设置保存失败" } },
        { "a held failure shows while held, then the standing one is back",
            { { 0s, Standing, "语言字体未保存" }, { 0s, Held, "泰语 异常" }, { 1s, Progress, "翻译中..." },
                { 0s, {}, "泰语 异常" } },
            { "语言字体未保存", "泰语 异常", "泰语 异常", "语言字体未保存" } },
        { "a save that succeeds lets it go and the latest progress shows",
            { { 0s, Progress, "等待输入" }, { 0s, Standing, "偏好设置保存失败" }, { 1s, Progress, "识别中" },
                { 1s, {}, "偏好设置保存失败" }, { 1s, Progress, "翻译中..." } },
            { "等待输入", "偏好设置保存失败", "偏好设置保存失败", "识别中", "翻译中..." } },
        { "two stores failing: the newest shows, the other is back when it goes",
            { { 0s, Standing, "偏好设置保存失败" }, { 0s, Standing, "讲稿没有保存" }, { 0s, {}, "讲稿没有保存" },
                { 0s, {}, "偏好设置保存失败" } },
            { "偏好设置保存失败", "讲稿没有保存", "偏好设置保存失败", "偏好设置保存失败" } },
        { "told again, the same words show again over an operator answer",
            { { 0s, Standing, "偏好设置保存失败" }, { 0s, Operator, "已清屏" }, { 10ms, Standing, "偏好设置保存失败" } },
            { "偏好设置保存失败", "已清屏", "偏好设置保存失败" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.steps), c.lines) << c.name;
}

} // namespace
