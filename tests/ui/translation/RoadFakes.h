#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/Strings.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Utf8.h"
#include "internal/translate/GlossaryContext.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/translate/Translator.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/translation/TranslationRoad.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "tests/ui/StateSignal.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/FakeTranslators.h"

// Recording fakes of the translation road's neighbours and a scripted
// translator, for driving the road headless with a manual clock.
namespace roadtest {

using namespace std::chrono_literals;

// A translator whose answers are scripted per target code: each call takes
// the next step of that target (or the default step), waits its delay on the
// context's clock and then answers, fails, or reports the context's end.
class ScriptedTranslator final : public translate::Translator, public translate::PreviousTranslationSetterByLang {
public:
    struct Step {
        core::Duration delay {};
        std::string answer;       // used when error is empty; "{text}" is replaced by the source text
        std::string error;        // a failure text
        bool useDefaultAnswer = true;
    };
    struct Call {
        std::string source, target, text;
        core::TimePoint at;
        std::optional<core::TimePoint> deadline;
        bool hadGlossary = false;
    };

    explicit ScriptedTranslator(std::string name = "scripted")
        : m_name(std::move(name))
    {
    }

    std::string Name() const override { return m_name; }

    // A Latin answer, so cleaning leaves it whole for every target.
    static std::string defaultAnswer(std::string_view target, std::string_view text)
    {
        return std::string(target) + " translation of " + std::to_string(core::utf8::runeCount(text)) + " chars";
    }

    // Steps for a target code, consumed one per call.
    void script(const std::string& target, std::vector<Step> steps)
    {
        std::lock_guard lk(m_mu);
        auto& q = m_steps[target];
        for (auto& s : steps)
            q.push_back(std::move(s));
    }
    // Set when tasks run inline on the test's thread: a step that sleeps
    // there could never be woken, so it stops the test instead of hanging it.
    void refuseSleeps(bool refuse) { m_refuseSleeps = refuse; }
    void setDefaultDelay(core::Duration d)
    {
        std::lock_guard lk(m_mu);
        m_defaultDelay = d;
    }
    static Step answer(std::string text, core::Duration delay = {}) { return Step { delay, std::move(text), {}, false }; }
    static Step failure(std::string err, core::Duration delay = {}) { return Step { delay, {}, std::move(err), false }; }
    static Step hang() { return Step { std::chrono::hours(1), {}, {}, true }; }

    core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) override
    {
        Step step;
        {
            std::lock_guard lk(m_mu);
            Call c { std::string(sourceLang), std::string(targetLang), std::string(text), ctx.clock().now(),
                ctx.deadline(), translate::sentenceGlossaryFromContext(ctx) != nullptr };
            m_calls.push_back(std::move(c));
            auto& q = m_steps[std::string(targetLang)];
            if (!q.empty()) {
                step = q.front();
                q.pop_front();
            } else {
                step.delay = m_defaultDelay;
            }
        }
        if (step.delay > core::Duration {} && m_refuseSleeps) {
            std::fputs("a delayed translator step needs RoadHarness's task pool (PoolTasks)\n", stderr);
            std::abort();
        }
        if (step.delay > core::Duration {}) {
            core::TimePoint until = ctx.clock().now() + step.delay;
            if (auto d = ctx.deadline(); d && *d < until)
                until = *d;
            ctx.clock().sleepUntil(until, ctx.token());
        }
        if (ctx.done())
            return std::unexpected(ctx.err());
        if (!step.error.empty())
            return core::fail(step.error);
        if (step.useDefaultAnswer)
            return defaultAnswer(targetLang, text);
        return core::replaceAll(step.answer, "{text}", text);
    }

    void SetPreviousTranslationByLang(std::string_view sourceLang, std::string_view targetLang,
        std::string_view sourceText, std::string_view translatedText) override
    {
        std::lock_guard lk(m_mu);
        m_previous.push_back(std::string(sourceLang) + ">" + std::string(targetLang) + ":" + std::string(sourceText) + "="
            + std::string(translatedText));
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lk(m_mu);
        return m_calls;
    }
    std::vector<Call> callsFor(const std::string& target) const
    {
        std::vector<Call> out;
        for (auto& c : calls()) {
            if (c.target == target)
                out.push_back(c);
        }
        return out;
    }
    std::vector<std::string> previous() const
    {
        std::lock_guard lk(m_mu);
        return m_previous;
    }

private:
    std::string m_name;
    std::atomic<bool> m_refuseSleeps { false };
    mutable std::mutex m_mu;
    std::map<std::string, std::deque<Step>> m_steps;
    core::Duration m_defaultDelay {};
    std::vector<Call> m_calls;
    std::vector<std::string> m_previous;
};

// Records every display call as one line; window state is configurable.
class RecordingDisplays final : public ui::TranslationDisplayPort {
public:
    struct Update {
        std::string language, text, preview;
        std::uint64_t id = 0;
        bool final = false, last = false;
        std::chrono::steady_clock::time_point at;
    };

    ui::DisplayMode mode = ui::DisplayMode::Projection;
    std::vector<std::string> displays { "英语", "泰语" }; // in creation order
    std::set<std::string> windows { "英语", "泰语" };
    std::set<std::string> shown;
    std::set<std::string> hidden;
    bool projection = true;
    bool single = false;

    ui::DisplayMode displayMode() const override
    {
        std::lock_guard lk(m_mu);
        return mode;
    }
    void updateAudienceDisplay(const std::string& language, const std::string& text, const std::string& preview,
        std::uint64_t id, bool final, bool last) override
    {
        std::lock_guard lk(m_mu);
        m_updates.push_back({ language, text, preview, id, final, last, std::chrono::steady_clock::now() });
        m_log.push_back("update " + language + " " + text);
    }
    void refreshFollowReadAfterFailure(const std::string& language, std::uint64_t id) override
    {
        record("refresh_after_failure " + language + " " + std::to_string(id));
    }
    void invalidateProjectionTranslation(const std::string& language) override { record("invalidate " + language); }
    void showProjectionTranslationImmediate(const std::string& language, const std::string& text) override
    {
        record("immediate " + language + " [" + text + "]");
    }
    std::vector<std::string> displayLanguages() const override
    {
        std::lock_guard lk(m_mu);
        return displays;
    }
    bool hasDisplay(const std::string& language) const override
    {
        std::lock_guard lk(m_mu);
        return std::find(displays.begin(), displays.end(), language) != displays.end();
    }
    bool hasLanguageWindow(const std::string& language) const override
    {
        std::lock_guard lk(m_mu);
        return windows.contains(language);
    }
    bool languageWindowShown(const std::string& language) const override
    {
        std::lock_guard lk(m_mu);
        return shown.contains(language);
    }
    void markLanguageWindowShown(const std::string& language) override
    {
        std::lock_guard lk(m_mu);
        shown.insert(language);
    }
    bool projectionVisible() const override { return projection; }
    bool singleWindowEnabled() const override { return single; }
    bool languageWindowHidden(const std::string& language) const override
    {
        std::lock_guard lk(m_mu);
        return hidden.contains(language);
    }
    void showTranslationWindowOnArrival(const std::string& language) override { record("arrival_show " + language); }
    void ensureTranslationWindow(const std::string& language) override { record("ensure_window " + language); }
    void refreshWindowOptions(const std::string& language) override { record("refresh_options " + language); }
    void clearSubtitleDisplays() override { record("clear_subtitles"); }
    void updateSourceDisplay() override { record("update_source"); }
    void resetFingerprintMemo() override { record("reset_fingerprints"); }
    void forgetRecordedLatencies() override { record("forget_latencies"); }
    void resetStreamPreview() override { record("reset_stream_preview"); }
    void applyLanguageDisplayFont(const std::string& language) override { record("font " + language); }
    void refreshLanguageWindowContent(const std::string& language) override { record("refresh_content " + language); }

    std::vector<Update> updates() const
    {
        std::lock_guard lk(m_mu);
        return m_updates;
    }
    std::vector<Update> updatesFor(const std::string& language) const
    {
        std::vector<Update> out;
        for (auto& u : updates()) {
            if (u.language == language)
                out.push_back(u);
        }
        return out;
    }
    std::vector<std::string> log() const
    {
        std::lock_guard lk(m_mu);
        return m_log;
    }
    int count(const std::string& line) const
    {
        auto l = log();
        return static_cast<int>(std::count(l.begin(), l.end(), line));
    }
    void clearLog()
    {
        std::lock_guard lk(m_mu);
        m_log.clear();
        m_updates.clear();
    }

private:
    void record(std::string line)
    {
        std::lock_guard lk(m_mu);
        m_log.push_back(std::move(line));
    }
    mutable std::mutex m_mu;
    std::vector<Update> m_updates;
    std::vector<std::string> m_log;
};

class RecordingVoice final : public ui::VoiceOutputPort {
public:
    void Speak(std::string_view language, std::string_view text) override
    {
        std::lock_guard lk(m_mu);
        m_spoken.push_back(std::string(language) + ":" + std::string(text));
    }
    std::vector<std::string> spoken() const
    {
        std::lock_guard lk(m_mu);
        return m_spoken;
    }

private:
    mutable std::mutex m_mu;
    std::vector<std::string> m_spoken;
};

// Runs window operations at once on the calling thread and records labels.
// Records every arrival instead of deciding about windows.
struct RecordingArrivals final : ui::SubtitleWindowPort {
    std::vector<std::string> arrived;
    void translationArrived(const std::string& language) override { arrived.push_back(language); }
};

class RecordingWindowOps final : public ui::WindowOpPort {
public:
    void Enqueue(std::string label, std::function<void()> fn) override
    {
        record(std::move(label));
        if (fn)
            fn();
    }
    core::Result<> Do(std::string label, std::function<void()> fn) override
    {
        record(std::move(label));
        if (fn)
            fn();
        return {};
    }
    std::vector<std::string> labels() const
    {
        std::lock_guard lk(m_mu);
        return m_labels;
    }

private:
    void record(std::string l)
    {
        std::lock_guard lk(m_mu);
        m_labels.push_back(std::move(l));
    }
    mutable std::mutex m_mu;
    std::vector<std::string> m_labels;
};

class FakeSourceText final : public ui::SourceTextPort {
public:
    std::string committed, forTranslation, entry;

    std::string sourceCommitted() const override { return committed; }
    std::string sourceForTranslation() const override { return forTranslation; }
    std::string sourceEntryText() const override { return entry; }
};

class FakeScript final : public ui::ScriptModePort {
public:
    int resets = 0;
    void resetPreparedTranslation(bool) override { ++resets; }
};

class RecordingHistory final : public ui::TranslationHistoryPort {
public:
    void addTranslation(std::string_view s, std::string_view t, std::string_view src, std::string_view tr) override
    {
        std::lock_guard lk(m_mu);
        m_entries.push_back(std::string(s) + ">" + std::string(t) + ":" + std::string(src) + "=" + std::string(tr));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lk(m_mu);
        return m_entries;
    }

private:
    mutable std::mutex m_mu;
    std::vector<std::string> m_entries;
};

class RecordingLabels final : public ui::TranslationStatusLabels {
public:
    std::vector<std::string> status;
    std::vector<std::string> diagnostics;
    // The status line as the program keeps it (StatusRule): each text that
    // shows when it is written, and what shows once a failure ends, in
    // order. Its time is `clock`'s once useClock named one; before that,
    // time stands still.
    void useClock(core::Clock& clock) { m_rule.emplace(clock); }
    void setStatusText(const std::string& t) override
    {
        rule().answer(t);
        shows(t);
    }
    void setProgressText(const std::string& t) override
    {
        rule().progress(t);
        shows(t);
    }
    void fail(const ui::StatusSource& source, const std::string& t) override
    {
        rule().fail(source, t);
        shows(ui::failureLine(t, rule().failing()));
    }
    void recover(const ui::StatusSource& source) override
    {
        const auto before = rule().line();
        if (rule().recover(source)) {
            if (auto now = rule().line(); now && now != before)
                status.push_back(*now);
        }
    }
    void setDiagnosticsText(const std::string& t) override { diagnostics.push_back(t); }
    // What the line shows now (the rule's time may have moved on).
    std::string lastStatus() const { return m_rule && m_rule->line() ? *m_rule->line() : std::string(); }
    std::string lastDiagnostics() const { return diagnostics.empty() ? std::string() : diagnostics.back(); }

private:
    ui::StatusRule& rule()
    {
        if (!m_rule)
            m_rule.emplace(m_still);
        return *m_rule;
    }
    void shows(const std::string& t)
    {
        if (rule().line() == t)
            status.push_back(t);
    }
    core::ManualClock m_still;
    std::optional<ui::StatusRule> m_rule;
};

// RoadHarness's last argument for a test whose translator sleeps on the
// manual clock while the test advances it: the tasks run on a pool.
inline constexpr bool PoolTasks = false;

// The road with every neighbour faked, a manual clock and a private UI queue
// that the test pumps as its UI thread. Providers "scripted" and "other"
// build the two scripted translators.
struct RoadHarness {
    // Woken by every post to the UI queue, every change of the manual clock
    // and every end of a background task: pool-mode waits sleep on it.
    // Declared first, as all of them notify it to the end.
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();
    SignalledClock clock { signal };
    // The road's clock: the manual clock unless a test runs in real time.
    core::Clock& roadClock;
    ui::UITaskQueue queue;
    // The road's background tasks: inline on the manual clock (pumpUntil
    // then steps the clock as well as the queue, all on the test's thread),
    // or a pool for a test whose translator sleeps on the clock while the
    // test advances it.
    bool inlineTasks = true;
    std::unique_ptr<core::TaskRunner> tasks;
    std::shared_ptr<ui::ProjCueStore> cues = ui::NewProjCueStore(200, roadClock);
    translate::ProtectionLists protection;
    RecordingDisplays displays;
    RecordingVoice voice;
    RecordingWindowOps windowOps;
    RecordingArrivals arrivals;
    FakeSourceText source;
    FakeScript script;
    RecordingHistory history;
    RecordingLabels labels;
    std::shared_ptr<ScriptedTranslator> translator = std::make_shared<ScriptedTranslator>("scripted");
    std::shared_ptr<ScriptedTranslator> other = std::make_shared<ScriptedTranslator>("other");
    std::vector<std::string> available { "scripted", "other" };
    // Builds the translator of a provider id; replaceable by a test.
    std::function<core::Result<std::shared_ptr<translate::Translator>>(std::string_view)> build =
        [this](std::string_view id) -> core::Result<std::shared_ptr<translate::Translator>> {
        if (id == "scripted")
            return std::shared_ptr<translate::Translator>(translator);
        if (id == "other")
            return std::shared_ptr<translate::Translator>(other);
        return core::fail(core::sprintf("unsupported provider: %s", id));
    };
    ui::DiagLoggerPtr diag;
    std::unique_ptr<ui::TranslationRoad> road;

    explicit RoadHarness(bool installTranslator = true, core::Clock* realTime = nullptr, bool inlineTasks_ = true,
        ui::DiagLoggerPtr diag_ = {})
        : roadClock(realTime ? *realTime : static_cast<core::Clock&>(clock))
        , inlineTasks(inlineTasks_ && !realTime)
        , tasks(std::make_unique<core::TaskRunner>(
              core::TaskRunner::Options { .inlineClock = inlineTasks ? &clock : nullptr,
                  .onTaskDone = notifierOf(signal) }))
        , diag(std::move(diag_))
    {
        queue.setWake(notifierOf(signal));
        queue.setUrgentWake(notifierOf(signal));
        labels.useClock(roadClock);
        ui::TranslationRoadSeams seams;
        seams.ui = &queue;
        seams.tasks = tasks.get();
        seams.cueStore = cues.get();
        seams.protection = &protection;
        seams.displays = &displays;
        seams.voice = &voice;
        seams.windowOps = &windowOps;
        seams.sourceText = &source;
        seams.subtitleWindows = &arrivals;
        seams.script = &script;
        seams.history = &history;
        seams.labels = &labels;
        seams.diag = diag;
        auto factory = std::make_shared<uitest::FakeTranslators>(
            [this] { return available; }, [this](std::string_view id) { return build(id); });
        road = std::make_unique<ui::TranslationRoad>(roadClock, seams, translate::RuntimeConfig {}, factory);
        translator->refuseSleeps(inlineTasks);
        other->refuseSleeps(inlineTasks);
        road->languages.ensureSourceInTargets();
        if (installTranslator) {
            auto ok = road->provider.setTranslatorProvider("scripted");
            (void)ok;
        }
    }

    ~RoadHarness()
    {
        road.reset();
    }

    // A committed sentence: the recognised text takes it and the cue store
    // records it (`language`: the utterance's own, as script mode knows it),
    // then the road gets the call the live joint makes for every commit.
    std::uint64_t commit(const std::string& text, const std::string& language = {})
    {
        const bool end = !text.empty() && (text.ends_with("。") || text.ends_with(".") || text.ends_with("？"));
        std::uint64_t id = cues->OnSourceCommit(text, end, language);
        source.committed += text;
        road->dispatch.onCommit(id, static_cast<int>(core::utf8::runeCount(text)), end,
            !core::trimSpace(source.committed).empty());
        return id;
    }

    // Pumps the UI queue (this thread is the UI thread) until `done` holds.
    // Inline: steps the clock's due work and the queue until `done` holds or
    // nothing is left to run, without waiting. Pool: pumps again after each
    // post, task end or clock change, with `limit` as a hang guard.
    template<class Pred>
    bool pumpUntil(Pred done, std::chrono::milliseconds limit = StateSignal::hangGuard)
    {
        if (inlineTasks) {
            for (;;) {
                const auto before = tasks->tasksRun() + tasks->tasksDropped();
                clock.runUntilIdle();
                const auto pumped = queue.pumpUITasks();
                if (done())
                    return true;
                if (pumped == 0 && queue.depth() == 0 && tasks->tasksRun() + tasks->tasksDropped() == before)
                    return false;
            }
        }
        return signal->waitFor(
            [&] {
                uitest::pump(queue);
                return done();
            },
            limit);
    }
    // Pumps until no request task runs and the queue is empty.
    bool settle()
    {
        return pumpUntil([&] { return road->dispatch.runningRequests() == 0 && queue.depth() == 0; });
    }
    // Waits (without pumping) until `done` holds.
    template<class Pred>
    bool waitUntil(Pred done)
    {
        return signal->waitFor(done);
    }
    // Pumps until `n` translator calls (or retry pauses) sleep on the manual clock.
    bool waitSleepers(int n)
    {
        return pumpUntil([&] { return clock.sleepers() >= n; });
    }
    // Advances the clock and waits until `newSleeps` sleeps have started since
    // (a retry pause, the next attempt).
    bool advanceThenWaitSleeps(core::Duration d, int newSleeps)
    {
        const auto base = clock.sleepsStarted();
        clock.advance(d);
        return clock.waitForSleepsStarted(base + static_cast<std::uint64_t>(newSleeps));
    }
};

} // namespace roadtest
