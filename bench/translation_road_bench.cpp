// The translation road against the chat-completions fake on loopback, at 1
// and at 21 target languages: the time from a committed sentence to its
// requests on the wire, and from the last streamed fragment of an answer to
// the display call of its language. The benchmark thread is the UI thread and
// pumps the UI queue as fast as it can, so the numbers are the road's own
// cost without the wait for the next frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "internal/core/Log.h"
#include "internal/core/Sinks.h"
#include "internal/net/HttpClient.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/Languages.h"
#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/ui/translation/RoadFakes.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

double millis(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::shared_ptr<core::Sinks> quietSinks()
{
    auto sinks = std::make_shared<core::Sinks>();
    sinks->setLogSink([](std::string_view) {});
    return sinks;
}

// The road wired to the fake with 1 target (English) or all 21.
struct ChatRoad {
    // The road's log lines go nowhere: they are not what is measured.
    std::shared_ptr<core::Sinks> quiet = quietSinks();
    core::Sinks::Scope quietScope { quiet };
    fakes::ChatCompletionsFake chat;
    core::SteadyClock clock;
    std::shared_ptr<net::HttpClient> client;
    std::shared_ptr<translate::ChatCompletionsTranslator> translator;
    std::unique_ptr<roadtest::RoadHarness> h;
    int wireRequests = 0; // requests per sentence
    int displays = 0;     // display calls per sentence

    explicit ChatRoad(int targets)
    {
        fakes::ChatReply reply;
        reply.echoPieces = 4;
        chat.setDefaultReply(reply);
        client = std::make_shared<net::HttpClient>(net::HttpClientOptions { chat.caPem() });
        translator = std::make_shared<translate::ChatCompletionsTranslator>("sk-bench", chat.endpoint(), "qwen-turbo", 30000, client);
        h = std::make_unique<roadtest::RoadHarness>(false, &clock);
        h->build = [this](std::string_view) -> core::Result<std::shared_ptr<translate::Translator>> { return translator; };
        (void)h->road->provider.setTranslatorProvider("scripted");
        const auto all = translate::supportedTargetLanguages();
        if (targets == 1) {
            h->road->languages.replaceSelection({ "英语" });
            h->displays.displays = { "英语" };
            wireRequests = displays = 1;
        } else {
            h->road->languages.setScriptSourceWindowLanguage("中文");
            h->road->languages.replaceSelection(std::set<std::string>(all.begin(), all.end()));
            h->displays.displays = all;
            wireRequests = 20; // Chinese passes the text through
            displays = 21;
        }
        h->displays.windows = {};
    }

    // Pumps without sleeping until `done` holds.
    template<class Pred>
    bool spin(Pred done)
    {
        const auto until = steady::now() + 10s;
        while (!done()) {
            h->queue.pumpUITasks();
            if (steady::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Commits a new sentence and waits until all its display calls are made.
    void sentence(int n, steady::time_point& committed)
    {
        const auto callsBefore = chat.callCount();
        const auto updatesBefore = h->displays.updates().size();
        committed = steady::now();
        h->commit("第 " + std::to_string(n) + " 句 Sentence" + std::to_string(n) + " 在这里。");
        spin([&] { return h->displays.updates().size() >= updatesBefore + static_cast<std::size_t>(displays); });
        spin([&] { return h->road->dispatch.runningRequests() == 0; });
        (void)callsBefore;
    }
};

void BM_CommitToRequestOnWire(benchmark::State& state)
{
    ChatRoad road(static_cast<int>(state.range(0)));
    steady::time_point committed;
    road.sentence(0, committed); // warm connections, as a running session has them
    double firstSum = 0, lastSum = 0;
    benchutil::Samples firstMs, lastMs;
    int n = 1;
    const auto threadsBefore = road.h->tasks->threadsStarted();
    for (auto _ : state) {
        const auto before = road.chat.callCount();
        road.sentence(n++, committed);
        auto calls = road.chat.calls();
        steady::time_point first = steady::time_point::max(), last = steady::time_point::min();
        for (std::size_t i = before; i < calls.size(); ++i) {
            first = std::min(first, calls[i].at);
            last = std::max(last, calls[i].at);
        }
        if (calls.size() == before) {
            // The sentence sent nothing (a stalled road): nothing to time.
            state.SkipWithError("no request reached the fake");
            break;
        }
        firstSum += millis(first - committed);
        lastSum += millis(last - committed);
        firstMs.add(millis(first - committed));
        lastMs.add(millis(last - committed));
        state.SetIterationTime(std::chrono::duration<double>(last - committed).count());
    }
    state.counters["first_request_ms"] = benchmark::Counter(firstSum, benchmark::Counter::kAvgIterations);
    state.counters["last_request_ms"] = benchmark::Counter(lastSum, benchmark::Counter::kAvgIterations);
    // Worker threads the road's runner started per sentence once warm.
    state.counters["thread_starts"] = benchmark::Counter(
        static_cast<double>(road.h->tasks->threadsStarted() - threadsBefore), benchmark::Counter::kAvgIterations);
    firstMs.report(state, "first_request_ms");
    lastMs.report(state, "last_request_ms");
}

// The fake streams every answer at once after the request arrives (no
// first-byte wait, no pause between fragments), so its last fragment leaves
// right after the request's arrival: arrival to display is an upper bound of
// last fragment to display.
void BM_LastFragmentToDisplay(benchmark::State& state)
{
    ChatRoad road(static_cast<int>(state.range(0)));
    steady::time_point committed;
    road.sentence(0, committed);
    double meanSum = 0, maxSum = 0;
    benchutil::Samples perTarget;
    int n = 1;
    for (auto _ : state) {
        const auto callsBefore = road.chat.callCount();
        const auto updatesBefore = road.h->displays.updates().size();
        road.sentence(n++, committed);
        // Arrival time per target, by the target name the fake echoes.
        std::map<std::string, steady::time_point> arrival;
        auto calls = road.chat.calls();
        for (std::size_t i = callsBefore; i < calls.size(); ++i) {
            std::string echo = fakes::ChatCompletionsFake::echoOf(calls[i]);
            arrival[echo.substr(0, echo.find(']') + 1)] = calls[i].at;
        }
        auto updates = road.h->displays.updates();
        double sum = 0, worst = 0;
        int counted = 0;
        for (std::size_t i = updatesBefore; i < updates.size(); ++i) {
            auto it = arrival.find(updates[i].text.substr(0, updates[i].text.find(']') + 1));
            if (it == arrival.end())
                continue;
            const double ms = millis(updates[i].at - it->second);
            perTarget.add(ms);
            sum += ms;
            worst = std::max(worst, ms);
            ++counted;
        }
        meanSum += counted ? sum / counted : 0;
        maxSum += worst;
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["mean_ms"] = benchmark::Counter(meanSum, benchmark::Counter::kAvgIterations);
    state.counters["max_ms"] = benchmark::Counter(maxSum, benchmark::Counter::kAvgIterations);
    perTarget.report(state, "display_ms");
}

// The road alone: commit to the translator's call and to the last display
// call, with an in-process translator that answers at once.
void BM_RoadWithoutNetwork(benchmark::State& state)
{
    core::Sinks::Scope quietScope(quietSinks());
    core::SteadyClock clock;
    roadtest::RoadHarness h(true, &clock);
    const auto all = translate::supportedTargetLanguages();
    std::size_t perSentence = 1;
    if (state.range(0) == 1) {
        h.road->languages.replaceSelection({ "英语" });
        h.displays.displays = { "英语" };
    } else {
        h.road->languages.setScriptSourceWindowLanguage("中文");
        h.road->languages.replaceSelection(std::set<std::string>(all.begin(), all.end()));
        h.displays.displays = all;
        perSentence = 21;
    }
    auto spin = [&](auto done) {
        while (!done()) {
            h.queue.pumpUITasks();
            std::this_thread::yield();
        }
    };
    double toCallSum = 0, toDisplaySum = 0;
    benchutil::Samples toCall, toDisplay;
    int n = 0;
    for (auto _ : state) {
        const auto calls = h.translator->calls().size();
        const auto updates = h.displays.updates().size();
        const auto committed = steady::now();
        h.commit("第 " + std::to_string(n) + " 句 Sentence" + std::to_string(n) + " 在这里。");
        ++n;
        spin([&] { return h.translator->calls().size() > calls; });
        const auto called = steady::now();
        spin([&] { return h.displays.updates().size() >= updates + perSentence; });
        const auto shown = steady::now();
        spin([&] { return h.road->dispatch.runningRequests() == 0; });
        toCallSum += millis(called - committed);
        toDisplaySum += millis(shown - committed);
        toCall.add(millis(called - committed));
        toDisplay.add(millis(shown - committed));
        state.SetIterationTime(std::chrono::duration<double>(shown - committed).count());
    }
    state.counters["to_first_call_ms"] = benchmark::Counter(toCallSum, benchmark::Counter::kAvgIterations);
    state.counters["to_last_display_ms"] = benchmark::Counter(toDisplaySum, benchmark::Counter::kAvgIterations);
    toCall.report(state, "to_first_call_ms");
    toDisplay.report(state, "to_last_display_ms");
}

} // namespace

BENCHMARK(BM_RoadWithoutNetwork)->ArgName("targets")->Arg(1)->Arg(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitToRequestOnWire)->ArgName("targets")->Arg(1)->Arg(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastFragmentToDisplay)->ArgName("targets")->Arg(1)->Arg(21)->UseManualTime()->Unit(benchmark::kMillisecond);
