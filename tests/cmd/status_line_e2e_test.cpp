// The control window's status line as the operator reads it, every 50 ms
// through the test channel, while the real program recognises against the
// fake services: the answer to an operator's action (清屏, a stop, a switch
// of the recognition engine) is what shows right after it and on the next
// readings; and a recogniser that refuses the key while translations are in
// flight keeps its reason on the line, the cancelled translations being no
// failure of their targets.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program gives an operator's answer this long before progress may
// replace it; a reading whose reply came sooner after the action was sent
// must show it (a slower one may not, and is not judged).
constexpr auto surelyReadable = 1500ms;

// The status line of a "texts" reply of the console.
std::string statusOf(const Json& reply)
{
    for (const auto& t : textsOf(reply))
        if (t.starts_with("状态："))
            return t;
    return {};
}

// A connection that hears one sentence and breaks off.
fakes::RealtimeScenario oneSentenceThenABreak()
{
    auto at = [](double seconds) { return static_cast<std::size_t>(seconds * 16000) * 2; };
    fakes::RealtimeScenario sentence;
    sentence.steps = {
        { at(0.7), fakes::realtimeInterim("大家好", "") },
        { at(1.0), fakes::realtimeFinal("大家好，欢迎参加今天的会议。") },
    };
    sentence.closeCode = 1011;
    return sentence;
}

struct Reading {
    std::string status;
    Clock::duration after; // from the action's request to this reading's reply
};

class StatusLineE2E : public cmdtest::ProgramFixture {
protected:
    void start(fakes::FakeServicesOptions options = {})
    {
        useFakeServices(std::move(options));
        child = ProgramFixture::start({ .diagnostics = true, .dashScopeKey = true });
        ASSERT_TRUE(child);
        waitSignedIn(*child);
        ASSERT_NO_FATAL_FAILURE(startTranslating(*child));
    }
    std::string status()
    {
        auto r = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
        return r ? statusOf(*r) : std::string();
    }
    // Reads until the status line holds `part`; what it showed last.
    std::string waitStatus(const std::string& part, std::chrono::seconds guard = 90s)
    {
        auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [&](const Json& j) { return statusOf(j).find(part) != std::string::npos; }, guard);
        return r ? statusOf(*r) : std::string();
    }
    // The operator's request, then `count` readings of the status line 50 ms
    // apart, as the operator glances at it.
    std::vector<Reading> actThenRead(const Json& action, int count = 10)
    {
        const auto sent = Clock::now();
        auto done = child->request(action);
        EXPECT_TRUE(done && done->value("ok", false)) << action.dump() << (done ? done->dump() : done.error().message());
        std::vector<Reading> out;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(50ms);
            std::string s = status();
            out.push_back({ std::move(s), Clock::now() - sent });
        }
        return out;
    }
    // The first reading is the answer, and so is every reading taken well
    // within the time it is readable.
    static void expectAnswered(const std::vector<Reading>& readings, const std::string& answer)
    {
        ASSERT_FALSE(readings.empty());
        std::string seen;
        bool kept = true;
        for (const auto& r : readings) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.after).count();
            seen += "\n  " + r.status + " (" + std::to_string(ms) + " ms)";
            kept = kept && (r.after >= surelyReadable || r.status == answer);
        }
        EXPECT_EQ(readings.front().status, answer) << seen;
        EXPECT_TRUE(kept) << "replaced while it was still to be read:" << seen;
    }
    Json tap(const std::string& caption)
    {
        return { { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", caption } };
    }
    std::unique_ptr<cmdtest::ChildProgram> child;
};

TEST_F(StatusLineE2E, TheOperatorsAnswerIsWhatShowsWhileRecognitionRuns)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Recognition runs and its results come in.
    ASSERT_NE(waitStatus("识别"), "") << child->log();

    expectAnswered(actThenRead(tap("清屏")), "状态：已清屏");
    expectAnswered(actThenRead(tap("停止翻译")), "状态：Qwen3 ASR 已停止");

    // Recognition runs again, and the switch of its engine stops it.
    ASSERT_TRUE(child->requestUntil(tap("开始翻译"), [](const Json& j) { return j.value("ok", false); }));
    ASSERT_NE(waitStatus("识别"), "") << child->log();
    const Json engine { { "cmd", "pick" }, { "window", cmdtest::consoleTitle }, { "caption", "Qwen3-ASR" },
        { "option", "Fun-ASR（语义断句/上下文）" } };
    expectAnswered(actThenRead(engine), "状态：已切换 ASR 引擎，请重新启动 ASR");
    quit(*child);
}

// The switch of the recognition language restarts recognition behind its
// answer: what the restart says is progress of the switch, and the answer
// is what the operator reads.
TEST_F(StatusLineE2E, TheAnswerToASwitchOfTheRecognitionLanguageOutlastsTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(waitStatus("识别"), "") << child->log();
    ASSERT_TRUE(child->request(tap("切换识别语言")));
    const auto readings = actThenRead(tap("确定"));
    ASSERT_FALSE(readings.empty());
    EXPECT_TRUE(readings.front().status.starts_with("状态：识别语言已切换为 ")) << readings.front().status;
    expectAnswered(readings, readings.front().status);
    EXPECT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("asr_started") >= 2; }))
        << "recognition ran again\n" << joined(diagLines());
    quit(*child);
}

// While the recogniser's connection keeps breaking and the program
// reconnects, that is what the line says: the targets confirmed meanwhile
// (多选, 确定) do not put "等待输入" over it.
TEST_F(StatusLineE2E, AReconnectLoopStaysOnTheLineOverAConfirmOfTheTargets)
{
    const auto sentence = oneSentenceThenABreak();
    fakes::RealtimeScenario unavailable;
    unavailable.refuseStatus = 503;
    unavailable.refuseBody = R"({"code":"ServiceUnavailable","message":"busy"})";
    ASSERT_NO_FATAL_FAILURE(start({ .realtime = { sentence, unavailable } }));
    // The waits between attempts have grown past the time an answer stays
    // readable, and the last attempt's status is older than that.
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } },
        [&](const Json&) { return linesWith("qwen_asr_reconnect", "backoff_ms=4000") >= 1; }, 120s))
        << joined(diagLines());
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(child->request(tap("多选")));
    const auto readings = actThenRead(tap("确定"));
    for (const auto& r : readings)
        EXPECT_TRUE(r.status.starts_with("状态：Qwen3 ASR ") && r.status != "状态：等待输入") << r.status;
    quit(*child);
}

TEST_F(StatusLineE2E, ARefusedKeyStaysOnTheLineOverTheTranslationsItCancels)
{
    // The first connection hears one sentence and breaks off; the next one
    // is refused the key once the sentence's translation waits for its
    // answer. Translations asked for after that are answered at once.
    const auto sentence = oneSentenceThenABreak();
    auto refusing = std::make_shared<std::atomic<bool>>(false);
    fakes::RealtimeScenario refused;
    refused.refuseStatus = 401;
    refused.refuseBody = R"({"code":"InvalidApiKey","message":"Invalid API-key provided."})";
    refused.beforeUpgrade = [this, refusing] {
        (void)services().chat().waitForInFlight(1, 60s);
        refusing->store(true);
    };
    useFakeServices({ .realtime = { sentence, refused } });
    services().chat().setReplyFunction([refusing](const fakes::ChatCall&) {
        fakes::ChatReply reply;
        reply.hold = !refusing->load();
        return reply;
    });
    child = ProgramFixture::start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));

    const std::string refusal = "状态：Qwen3 ASR 鉴权失败（区域：";
    ASSERT_NE(waitStatus(refusal), "") << joined(diagLines()) << child->log();
    ASSERT_GE(services().chat().callCount(), 1u) << "the sentence was being translated";
    // The stop cancels what was in flight and translates the sentence once
    // more: every reading until that is done, and after, shows the refusal.
    std::vector<std::string> seen;
    for (int after = 0; after < 20;) {
        seen.push_back(status());
        if (linesWith("translation_result_done") >= 2)
            ++after;
        ASSERT_LT(seen.size(), 1200u) << "the translation after the stop never ended\n" << joined(diagLines());
        std::this_thread::sleep_for(50ms);
    }
    for (const auto& s : seen)
        ASSERT_TRUE(s.starts_with(refusal)) << s << "\n" << joined(seen);
    EXPECT_GE(linesWith("translation_target_cancelled"), 1u) << joined(diagLines());
    quit(*child);
}

} // namespace
