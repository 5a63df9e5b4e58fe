#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/StatusLine.h"

namespace {

using namespace std::chrono_literals;

// One write to the status line after `wait` on the manual clock: an answer,
// progress, a failure of a source (its words), or the end of a source's
// failure (no words). With neither kind nor source, the moment the line
// looks again with nothing written (the console's timer).
enum class Kind { Answer, Progress, Failure, Recovery, Look };
struct Step {
    core::Duration wait;
    Kind kind;
    std::string text;
    std::string source = {};
};

// What the line shows after each step, in order.
std::vector<std::string> shown(const std::vector<Step>& steps)
{
    core::ManualClock clock;
    ui::StatusRule rule(clock);
    std::vector<std::string> out;
    for (const auto& s : steps) {
        clock.advance(s.wait);
        switch (s.kind) {
        case Kind::Answer:
            rule.answer(s.text);
            break;
        case Kind::Progress:
            rule.progress(s.text);
            break;
        case Kind::Failure:
            rule.fail({ s.source }, s.text);
            break;
        case Kind::Recovery:
            rule.recover({ s.source });
            break;
        case Kind::Look:
            break;
        }
        out.push_back(rule.line().value_or("状态：等待输入"));
    }
    return out;
}

constexpr auto Answer = Kind::Answer;
constexpr auto Progress = Kind::Progress;
constexpr auto Failure = Kind::Failure;
constexpr auto Recovery = Kind::Recovery;
constexpr auto Look = Kind::Look;

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
};

TEST(StatusRule, AnAnswerIsReadForItsTwoSecondsThenProgressShows)
{
    const Case cases[] = {
        { "progress shows while nothing else does",
            { { 0s, Progress, "识别中" }, { 10ms, Progress, "翻译中..." } }, { "识别中", "翻译中..." } },
        { "an answer outlasts the progress of its first two seconds, and the latest shows after",
            { { 0s, Answer, "已清屏" }, { 0s, Progress, "翻译中..." }, { 1999ms, Progress, "等待输入" }, { 1ms, Look, "" },
                { 0s, Progress, "识别中" } },
            { "已清屏", "已清屏", "已清屏", "等待输入", "识别中" } },
        { "a later answer replaces it at once and is readable as long",
            { { 0s, Answer, "Qwen3 ASR 已停止" }, { 100ms, Answer, "已切换 ASR 引擎，请重新启动 ASR" },
                { 1950ms, Progress, "等待输入" }, { 50ms, Progress, "等待输入" } },
            { "Qwen3 ASR 已停止", "已切换 ASR 引擎，请重新启动 ASR", "已切换 ASR 引擎，请重新启动 ASR", "等待输入" } },
        { "with no progress after it, the answer stays",
            { { 0s, Progress, "识别中" }, { 0s, Answer, "已保存 2 条替换规则" }, { 1h, Look, "" } },
            { "识别中", "已保存 2 条替换规则", "已保存 2 条替换规则" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.steps), c.lines) << c.name;
}

TEST(StatusRule, AFailureHoldsUntilItsOwnSourceRecovers)
{
    const Case cases[] = {
        { "progress never replaces it",
            { { 0s, Failure, "偏好设置保存失败", "prefs" }, { 1h, Progress, "识别中" } }, { "偏好设置保存失败", "偏好设置保存失败" } },
        { "an answer shows for its two seconds, then the failure is back with nothing written",
            { { 0s, Failure, "偏好设置保存失败", "prefs" }, { 1s, Answer, "已清屏" }, { 1999ms, Look, "" }, { 1ms, Look, "" },
                { 0s, Progress, "等待输入" } },
            { "偏好设置保存失败", "已清屏", "已清屏", "偏好设置保存失败", "偏好设置保存失败" } },
        { "a failure told during an answer waits for its end",
            { { 0s, Answer, "识别语言已切换为 英语" }, { 200ms, Failure, "偏好设置保存失败", "prefs" }, { 1700ms, Look, "" },
                { 100ms, Look, "" } },
            { "识别语言已切换为 英语", "识别语言已切换为 英语", "识别语言已切换为 英语", "偏好设置保存失败" } },
        { "once it recovers the latest progress shows",
            { { 0s, Progress, "等待输入" }, { 0s, Failure, "偏好设置保存失败", "prefs" }, { 1s, Progress, "识别中" },
                { 1s, Recovery, "", "prefs" }, { 1s, Progress, "翻译中..." } },
            { "等待输入", "偏好设置保存失败", "偏好设置保存失败", "识别中", "翻译中..." } },
        { "a new failure of the same source takes the place of the first, and one recovery ends it",
            { { 0s, Failure, "同名的文件夹占着这个位置", "prefs" }, { 1s, Failure, "路径中有一段不是文件夹", "prefs" },
                { 1s, Recovery, "", "prefs" }, { 6s, Progress, "等待输入" } },
            { "同名的文件夹占着这个位置", "路径中有一段不是文件夹", "状态：等待输入", "等待输入" } },
        { "another source's failure never ends it; with two, the newest shows and how many more",
            { { 0s, Failure, "登录信息没有记住", "login" }, { 0s, Failure, "会议方案的记录无法保存", "plan" },
                { 0s, Failure, "偏好设置保存失败", "prefs" }, { 0s, Recovery, "", "plan" }, { 0s, Recovery, "", "prefs" } },
            { "登录信息没有记住", "会议方案的记录无法保存（另有 1 项问题未解决）", "偏好设置保存失败（另有 2 项问题未解决）",
                "偏好设置保存失败（另有 1 项问题未解决）", "登录信息没有记住" } },
        { "a failure that comes and goes leaves the one that stood before",
            { { 0s, Failure, "讲稿没有保存", "script" }, { 0s, Failure, "泰语 异常", "targets" }, { 0s, Recovery, "", "targets" },
                { 1h, Progress, "识别中" } },
            { "讲稿没有保存", "泰语 异常（另有 1 项问题未解决）", "讲稿没有保存", "讲稿没有保存" } },
        { "told again in the same words, it keeps its place",
            { { 0s, Failure, "连接中断，正在自动重连...", "recognition" }, { 0s, Failure, "泰语 异常", "targets" },
                { 1s, Failure, "连接中断，正在自动重连...", "recognition" } },
            { "连接中断，正在自动重连...", "泰语 异常（另有 1 项问题未解决）", "泰语 异常（另有 1 项问题未解决）" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.steps), c.lines) << c.name;
}

// The promise of the line as a model: seeded random runs of failures and
// recoveries by source, answers, progress and plain waits, with a plain
// reference of what holds, checked after every step:
// - an answer is what shows for its whole two seconds;
// - from two seconds after the last answer on, while any source fails, the
//   line shows a failure that holds, and how many hold;
// - no failure shows whose source has recovered (or whose words its source
//   replaced);
// - with nothing failing and no answer within its time, the last progress
//   written after the last answer shows, else that answer.
TEST(StatusRule, ModelOfFailuresAnswersAndProgress)
{
    constexpr int runs = 3000;
    constexpr int steps = 60;
    const std::vector<std::string> sources { "capture", "recognition", "targets", "store a", "store b", "picture" };
    for (int run = 0; run < runs; ++run) {
        const std::uint32_t seed = 0x5eed0000u + static_cast<std::uint32_t>(run);
        std::mt19937 rng(seed);
        core::ManualClock clock;
        ui::StatusRule rule(clock);

        // The reference: the words each source holds now, and the last
        // answer and progress with their order.
        std::map<std::string, std::string> failing;
        std::optional<std::string> answer, progress;
        core::TimePoint answerAt {};
        bool progressAfterAnswer = false;
        int texts = 0;

        for (int step = 0; step < steps; ++step) {
            const auto waits = std::vector<core::Duration> { 0ms, 1ms, 300ms, 1999ms, 2s, 2001ms, 5s };
            clock.advance(waits[rng() % waits.size()]);
            const std::string source = sources[rng() % sources.size()];
            // Words drawn from few, so a source is often told again in the
            // same words.
            const std::string words = source + " 失败 " + std::to_string(rng() % 3);
            std::string did;
            switch (rng() % 5) {
            case 0:
                answer = "回答 " + std::to_string(++texts);
                rule.answer(*answer);
                answerAt = clock.now();
                progressAfterAnswer = false;
                did = "answer";
                break;
            case 1:
                progress = "进展 " + std::to_string(++texts);
                rule.progress(*progress);
                progressAfterAnswer = true;
                did = "progress";
                break;
            case 2:
                rule.fail({ source }, words);
                failing[source] = words;
                did = "fail " + source;
                break;
            case 3:
                rule.recover({ source });
                failing.erase(source);
                did = "recover " + source;
                break;
            default:
                did = "look";
                break;
            }
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" + did + ")";
            const auto line = rule.line();
            if (answer && clock.now() < answerAt + ui::operatorStatusReadable) {
                ASSERT_EQ(line, answer) << where << ": an answer stands its two seconds";
                continue;
            }
            if (!failing.empty()) {
                ASSERT_TRUE(line.has_value()) << where;
                bool holds = false;
                for (const auto& [s, w] : failing)
                    holds = holds || *line == ui::failureLine(w, failing.size());
                ASSERT_TRUE(holds) << where << ": shows " << *line << " while " << failing.size() << " fail";
                continue;
            }
            if (progress && (progressAfterAnswer || !answer))
                ASSERT_EQ(line, progress) << where;
            else
                ASSERT_EQ(line, answer) << where;
        }
    }
}

// The line looks again when an answer's time ends, and not otherwise.
TEST(StatusRule, TheNextChangeIsTheEndOfTheAnswersTime)
{
    core::ManualClock clock;
    ui::StatusRule rule(clock);
    EXPECT_EQ(rule.nextChange(), std::nullopt);
    rule.fail({ "capture" }, "声音系统没有应答");
    EXPECT_EQ(rule.nextChange(), std::nullopt);
    rule.answer("已清屏");
    EXPECT_EQ(rule.nextChange(), clock.now() + ui::operatorStatusReadable);
    clock.advance(ui::operatorStatusReadable);
    EXPECT_EQ(rule.nextChange(), std::nullopt);
    EXPECT_EQ(rule.line(), "声音系统没有应答");
}

} // namespace
