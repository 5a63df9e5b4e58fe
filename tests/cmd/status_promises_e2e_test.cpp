// What the status line says holds, end to end with the program against the
// fake services and a sound server of the test's own, which the test can
// freeze (SIGSTOP) and thaw:
// - a recognition start that has to wait for capture is kept: the line's
//   promise ("就绪后将自动开启 …") comes true once capture runs;
// - a capture failure holds on the line while it lasts, back after every
//   answer of the operator (清屏, a stop and a start), over once capture
//   delivers again;
// - after a stop, no result of the stopped session reaches the windows:
//   the recognition line says it stopped until the next start.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/PrivatePulseAudio.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

namespace {

using cmdtest::Json;
using cmdtest::joined;
using cmdtest::textsOf;
using namespace std::chrono_literals;

// The first text of a "texts" reply that starts with `prefix`.
std::string textStarting(const Json& reply, const std::string& prefix)
{
    for (const auto& t : textsOf(reply))
        if (t.starts_with(prefix))
            return t;
    return {};
}

// Capture's failure while the sound server does not answer (either way the
// words say that listening stopped), or, should a listing of the outputs
// have failed on the silent server after it, that one with more counted.
bool saysCaptureFails(const std::string& status)
{
    return status.find("拾音已中断") != std::string::npos
        || (status.starts_with("状态：声音系统没有应答，读不到输出设备列表") && status.find("项问题未解决") != std::string::npos);
}

class StatusPromisesE2E : public cmdtest::ProgramFixture {
protected:
    // The program against the fake services, capturing from the test's own
    // sound server.
    void startOnServer(fakes::FakeServicesOptions options = {})
    {
        ASSERT_FALSE(pulse.server().empty()) << "PulseAudio did not start";
        useFakeServices(std::move(options));
        child = start({ .diagnostics = true, .dashScopeKey = true, .testAudio = false,
            .env = { { "PULSE_SERVER", pulse.server() } } });
        ASSERT_TRUE(child);
    }
    // The status line, read until `done` holds for it; what it showed last.
    std::string statusUntil(const std::function<bool(const std::string&)>& done, std::chrono::seconds guard = 90s)
    {
        std::string last;
        auto r = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
            [&](const Json& j) {
                last = textStarting(j, "状态：");
                return done(last);
            },
            guard);
        EXPECT_TRUE(r) << "the status line stayed " << last << "\n" << joined(diagLines()) << child->log();
        return last;
    }
    Json tap(const std::string& caption)
    {
        return { { "cmd", "tap" }, { "window", cmdtest::consoleTitle }, { "caption", caption } };
    }
    bool tapped(const std::string& caption)
    {
        auto r = child->requestUntil(tap(caption), [](const Json& j) { return j.value("ok", false); });
        return r.has_value();
    }

    cmdtest::PrivatePulseAudio pulse;
    std::unique_ptr<cmdtest::ChildProgram> child;
};

// 开始翻译 while the login's own capture start waits for a sound server that
// does not answer: the line promises recognition once capture is ready, and
// once the server answers and capture runs, recognition starts.
TEST_F(StatusPromisesE2E, ARecognitionStartThatWaitsForCaptureIsKept)
{
    ASSERT_NO_FATAL_FAILURE(startOnServer());
    ASSERT_FALSE(waitLoginPage(*child).empty()) << child->log();
    ASSERT_TRUE(pulse.stop());
    waitSignedIn(*child);
    // The login's capture start asks the server, which keeps it waiting.
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("capture_start_requested") >= 1; }))
        << joined(diagLines());
    ASSERT_TRUE(tapped("开始翻译"));
    const std::string promised = statusUntil([](const std::string&) { return true; });
    ASSERT_TRUE(pulse.resume());
    // Told so (or, on a machine slow enough that the login's start gave up
    // before the tap, said the same way by the start of its own). A machine
    // that reads the line only after the answer's two seconds finds a
    // failure of the silent server there instead; the log has the promise.
    EXPECT_GE(linesWith("asr_start_aborted", "reason=\"capture_not_ready\""), 1u) << joined(diagLines());
    if (promised.find("就绪后将自动开启 Qwen3 ASR") == std::string::npos) {
        EXPECT_NE(promised.find("声音系统没有应答"), std::string::npos) << promised;
    }
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("asr_started") >= 1; }, 90s))
        << "recognition never started\n" << joined(diagLines()) << child->log();
    auto recognising = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const Json& j) {
        const auto label = textStarting(j, "Qwen3 ASR：");
        return label == "Qwen3 ASR：运行中" || label == "Qwen3 ASR：识别中";
    });
    EXPECT_TRUE(recognising) << joined(diagLines());
    quit(*child);
}

// The server freezes while recognition runs on live capture: capture's
// failure shows, and stays while it lasts, back after 清屏's answer and
// after a stop and a start; once the server answers again it is over.
TEST_F(StatusPromisesE2E, ACaptureFailureComesBackAfterEveryAnswerWhileItLasts)
{
    ASSERT_NO_FATAL_FAILURE(startOnServer());
    waitSignedIn(*child);
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("capture_started") >= 1; }))
        << joined(diagLines());
    ASSERT_TRUE(tapped("开始翻译"));
    ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("asr_started") >= 1; }))
        << joined(diagLines());

    ASSERT_TRUE(pulse.stop());
    const std::string failed = statusUntil(saysCaptureFails);
    ASSERT_TRUE(saysCaptureFails(failed)) << failed;

    for (const auto& [action, answer] : { std::pair<std::string, std::string> { "清屏", "状态：已清屏" },
             std::pair<std::string, std::string> { "停止翻译", "状态：Qwen3 ASR 已停止" },
             std::pair<std::string, std::string> { "开始翻译", "状态：Qwen3 ASR 已启动" } }) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(tapped(action));
        // The answer first (unless a slow machine read the line after its
        // time), then the failure, still true, comes back. The tap's answer
        // is written before the tap is answered: every read is after it.
        std::vector<std::string> seen;
        statusUntil([&](const std::string& s) {
            if (seen.empty() || seen.back() != s)
                seen.push_back(s);
            return saysCaptureFails(s);
        });
        EXPECT_TRUE(seen.front() == answer || saysCaptureFails(seen.front())) << joined(seen);
        EXPECT_TRUE(saysCaptureFails(seen.back())) << joined(seen);
    }

    ASSERT_TRUE(pulse.resume());
    // Over once capture delivers again: the line says so for its two
    // seconds (a slow machine may read it later, past them), and never the
    // failure again.
    const auto recovered = [&] { return linesWith("status_recovered", "source=\"capture\"") >= 1; };
    const auto listening = [](const std::string& s) { return s.find("拾音已中断") == std::string::npos; };
    statusUntil([&](const std::string& s) { return recovered() && listening(s); });
    for (int i = 0; i < 5; ++i) {
        auto r = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
        ASSERT_TRUE(r);
        EXPECT_TRUE(listening(textStarting(*r, "状态："))) << textStarting(*r, "状态：");
    }
    quit(*child);
}

// A result every 20 ms of speech (an interim, then a final), and
// recognition stopped and started again and again: once a stop is made, no
// result of that session is applied, and the recognition line says it
// stopped until the next start.
TEST_F(StatusPromisesE2E, AStoppedSessionsResultsNeverComeAfterTheStop)
{
    fakes::RealtimeScenario results;
    for (int i = 1; i <= 1500; ++i) {
        const std::string n = std::to_string(i);
        results.steps.push_back({ static_cast<std::size_t>(i) * 640,
            i % 2 ? fakes::realtimeInterim("第" + n + "句", "") : fakes::realtimeFinal("第" + n + "句。") });
    }
    useFakeServices({ .realtime = { results } });
    child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const auto started = linesWith("asr_started");
        ASSERT_TRUE(tapped("开始翻译"));
        // Results come in.
        ASSERT_TRUE(child->requestUntil({ { "cmd", "windows" } },
            [&](const Json&) { return linesWith("asr_started") > started && linesWith("asr_ui_apply", "final=true") > 0; }))
            << joined(diagLines());
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 70 * round));
        ASSERT_TRUE(tapped("停止翻译"));
        // Read as the operator glances at it, a while after the stop.
        for (int i = 0; i < 6; ++i) {
            auto r = child->request({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } });
            ASSERT_TRUE(r);
            EXPECT_EQ(textStarting(*r, "Qwen3 ASR："), "Qwen3 ASR：已停止");
            std::this_thread::sleep_for(50ms);
        }
    }
    // In the log: between a stop and the next start, nothing of a result.
    bool stopped = false;
    for (const auto& line : diagLines()) {
        if (line.find(" asr_stop_requested ") != std::string::npos)
            stopped = true;
        else if (line.find(" asr_started ") != std::string::npos)
            stopped = false;
        else if (stopped && line.find(" asr_ui_apply ") != std::string::npos)
            ADD_FAILURE() << "a result after the stop: " << line;
    }
    quit(*child);
}

} // namespace
