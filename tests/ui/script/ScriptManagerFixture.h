/*
 * Builds the test data, the canned model replies and the gtest fixture that script manager tests
 * run on. SetUp calls build(), which creates the manager from the fixture's own clock, runner,
 * HTTP client and settings, then attaches a host made from hooks(). Those hooks read the fixture's
 * fields when called and append what the manager reports to lists that tests inspect. UI work is
 * only stored by its hook, so nothing posted there runs until a test calls settle() or runUI(), or
 * takes the tasks itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/core/TaskRunner.h"
#include "internal/dashscope/Region.h"
#include "internal/net/HttpClient.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/ui/script/ScriptHooksHost.h"
#include "tests/fakes/ChatPretranslation.h"
#include "tests/speechscript/DocxFixture.h"

// A manager on a manual clock with recording hooks, a temporary home and the
// chat fake as its model service. Tasks run inline in settle() unless a test
// asks for worker threads.
namespace scripttest {

using speechscript::Script;
using speechscript::Unit;

// Rows count from 1 but the sentence numbers from 0: n = 2 gives rows 1 and 2 with sentences 0 and
// 1. Without englishFilled the English key is still present, holding an empty text.
inline Script twoLanguages(int n, bool englishFilled = true, std::string path = {})
{
    Script s;
    s.Path = std::move(path);
    s.Langs = { "中文", "英语" };
    for (int i = 0; i < n; ++i) {
        Unit u;
        u.Row = i + 1;
        u.Text["中文"] = "第" + std::to_string(i) + "句话讲的是今天的天气很好";
        u.Text["英语"] = englishFilled ? "Sentence " + std::to_string(i) + " says the weather is fine today" : "";
        s.Units.push_back(std::move(u));
    }
    return s;
}

inline fakes::ChatReply answer(std::string content)
{
    fakes::ChatReply r;
    r.answer = std::move(content);
    return r;
}

// "<target>:<source>" per item; `blankIf` leaves some sources untranslated.
inline fakes::ChatReply translateAll(const fakes::ChatCall& call,
    const std::function<bool(const std::string&)>& blankIf = nullptr)
{
    const auto ask = fakes::pretranslationAsk(call);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a reply.
    EXPECT_TRUE(ask) << call.user;
    if (!ask)
        return answer("");
    auto one = [&](const std::string& source) {
        return blankIf && blankIf(source) ? std::string() : ask->target + ":" + source;
    };
    if (!ask->batch) {
        const std::string t = one(ask->sources.front());
        // A blank translation goes out as two quote characters, which keeps it distinct from the
        // empty content returned for an unreadable request.
        return answer(t.empty() ? std::string("\"\"") : t);
    }
    // Blanks stay in the array as empty strings, so each result keeps the position of its source:
    // sources a and b with b blanked give ["<target>:a", ""].
    nlohmann::json out = nlohmann::json::array();
    for (const auto& source : ask->sources)
        out.push_back(one(source));
    return answer(nlohmann::json { { "translations", out } }.dump());
}

class ManagerTest : public ::testing::Test {
protected:
    explicit ManagerTest(bool workers = false)
        : runner(workers ? core::TaskRunner::Options { .maxWorkers = 16 }
                         : core::TaskRunner::Options { .inlineClock = &clock })
    {
    }
    void SetUp() override { build(); }
    void TearDown() override
    {
        if (m)
            m->shutdown();
        runner.shutdown();
    }

    // May be called again within a test: the old manager is shut down first, and the new one gets
    // the same home, clock, runner and fake. Recorded lines, notices, posted tasks and counters
    // are not cleared here.
    void build()
    {
        if (m)
            m->shutdown();
        env = core::Environment { { "HOME", home().string() }, { "XDG_CONFIG_HOME", (home() / ".config").string() } };
        m = ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner, .http = &http,
            .regions = &regions, .environment = env });
        setHooks(hooks());
    }

    // The manager's host from now on; the hosts given before stay alive
    // with the managers that had them.
    void setHooks(Hooks h)
    {
        // Held through unique_ptr so that growth of the vector moves only the pointers, and the
        // raw address given to a manager stays valid.
        hosts.push_back(std::make_unique<HooksHost>(std::move(h)));
        m->setHost(hosts.back().get());
    }

    // Returned by value so a derived fixture can replace or add hooks before passing them to
    // setHooks(). The lambdas capture the fixture, so changing a field such as engine later also
    // affects a host already attached.
    Hooks hooks()
    {
        Hooks h;
        h.sourceLang = [this] { return source; };
        h.targetLangs = [this] {
            std::lock_guard g(mu);
            return targets;
        };
        h.engine = [this] { return engine; };
        h.diag = [this](std::string_view line) {
            std::lock_guard g(mu);
            lines.emplace_back(line);
        };
        h.enqueue = [this](std::string_view name, std::function<void()> fn) {
            std::lock_guard g(mu);
            posted.emplace_back(std::string(name), std::move(fn));
        };
        h.endpoint = [this]() -> std::optional<meetingdomain::LLMEndpoint> {
            if (!withEndpoint)
                return std::nullopt;
            return meetingdomain::LLMEndpoint { fake.endpoint(), "sk-test", "qwen-turbo" };
        };
        h.recognitionChanged = [this] { ++recognitionChanges; };
        h.onChange = [this] { ++changes; };
        h.notice = [this](const std::string& text) {
            std::lock_guard g(mu);
            notices.push_back(text);
        };
        return h;
    }

    // Runs the queued background tasks (inline mode), then the UI tasks,
    // until neither has more.
    void settle()
    {
        // A UI task may queue more background work, so another round follows whenever one ran; the
        // loop ends on a round where runUI() returns 0.
        do
            clock.runUntilIdle();
        while (runUI() > 0);
    }
    // The UI tasks posted so far, taken off the list (the UI thread's turn).
    std::vector<std::pair<std::string, std::function<void()>>> takePosted()
    {
        std::vector<std::pair<std::string, std::function<void()>>> now;
        std::lock_guard g(mu);
        // Swapped out under the lock and run by the caller without it: a task may reach a hook
        // that locks mu, which is not recursive.
        now.swap(posted);
        return now;
    }
    // The posted UI tasks, as the UI thread would run them.
    int runUI()
    {
        int n = 0;
        for (;;) {
            auto now = takePosted();
            if (now.empty())
                return n;
            for (auto& [name, fn] : now) {
                // Another name fails the test but its task still runs. Tests that expect other
                // tasks have to drain takePosted() themselves.
                EXPECT_TRUE(name == "speech_script_changed" || name == "speech_script_restore_read") << name;
                fn();
                ++n;
            }
        }
    }
    std::vector<std::string> linesWith(std::string_view prefix)
    {
        std::lock_guard g(mu);
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.starts_with(prefix))
                out.push_back(l);
        }
        return out;
    }
    void setTargets(std::vector<std::string> t)
    {
        std::lock_guard g(mu);
        targets = std::move(t);
    }
    std::filesystem::path home() const { return dir.path("home"); }
    nlohmann::ordered_json state() const
    {
        auto text = core::readFile(m->statePath());
        // An unreadable file yields JSON null, while malformed content makes parse throw.
        if (!text)
            return nullptr;
        return nlohmann::ordered_json::parse(*text);
    }
    std::size_t pretranslateCalls() const
    {
        std::size_t n = 0;
        for (const auto& c : fake.calls()) {
            auto k = fakes::kindOf(c);
            // Counts requests, not sentences: a batch adds one however many sources it carries.
            n += k == fakes::ChatKind::PretranslateBatch || k == fakes::ChatKind::PretranslateOne;
        }
        return n;
    }

    speechscript::fixtures::TempDir dir;
    core::ManualClock clock;
    core::TaskRunner runner;
    fakes::ChatCompletionsFake fake;
    // Members are constructed in declaration order, so the fake must stay above this line for its
    // certificate to exist, just as clock must precede runner.
    net::HttpClient http { net::HttpClientOptions { fake.caPem() } };
    dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
    core::Environment env;
    // Declared before m and so destroyed after it, since the manager is given only a raw pointer
    // to its host.
    std::vector<std::unique_ptr<HooksHost>> hosts;
    std::shared_ptr<ui::SpeechScriptManager> m;

    // Guards targets, lines, notices and posted, which hooks may touch from worker threads; the
    // two counters are atomic instead.
    std::mutex mu;
    std::string source = "中文";
    std::vector<std::string> targets;
    std::string engine = "qwen";
    bool withEndpoint = true;
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    std::vector<std::pair<std::string, std::function<void()>>> posted;
    std::atomic<int> recognitionChanges { 0 };
    std::atomic<int> changes { 0 };
};

} // namespace scripttest
