#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "tests/ui/FakeLiveFacts.h"
#include "tests/ui/StateSignal.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "tests/ui/UITestSupport.h"

// A recognised-text state wired to recording fakes of everything it drives.
struct RecordedText : ui::CommitPort, ui::RecognizedTextJointPort {
    std::vector<std::pair<std::string, bool>> entries; // source box texts, live flag
    std::vector<int> states;                           // translation states
    std::vector<std::uint64_t> pending;                // pushed utterance ids
    std::vector<std::pair<int, bool>> triggers;        // OnASRCommit runes, sentence end
    std::vector<std::pair<std::string, std::string>> recognized;
    std::vector<std::string> reconnects;
    std::vector<std::string> engineLabels;
    std::vector<std::string> statuses;
    int sourceDisplayUpdates = 0;
    // The status line (into `statuses`) and the speaker language.
    FakeLiveFacts facts;
    // Runs after each recorded commit (a test passes it on to translation).
    std::function<void(const ui::SentenceCommit&)> onCommit;

    void setSourceEntryText(const std::string& t, bool live) override { entries.emplace_back(t, live); }
    void updateSourceDisplay() override { ++sourceDisplayUpdates; }
    void setTranslationState(ui::TranslationState s) override { states.push_back(s); }
    std::vector<std::string> targetsForSource(std::string_view) const override { return { "英语" }; }
    std::string clockText() const override { return "12:34:56"; }

    void onSentenceCommitted(const ui::SentenceCommit& c) override
    {
        pending.push_back(c.utteranceID);
        triggers.emplace_back(c.runes, c.sentenceEnd);
        if (onCommit)
            onCommit(c);
    }
};

inline ui::RecognizedTextParts recordingParts(RecordedText& r, std::string speaker = "中文")
{
    ui::RecognizedTextParts h;
    h.joint = &r;
    h.addRecognized = [&r](const std::string& l, const std::string& t) { r.recognized.emplace_back(l, t); };
    h.reconnectASRAtPause = [&r](std::string_view t) { r.reconnects.emplace_back(t); };
    r.facts.speaker = [speaker] { return speaker; };
    r.facts.onStatus = [&r](const std::string& t) { r.statuses.push_back(t); };
    h.setRecognitionStatus = [&r](const std::string& t) { r.engineLabels.push_back(t); };
    return h;
}

// Wires a UI queue to a signal, so a test waits for what a session thread
// posts without polling (a SignalledClock on the same signal covers sleeps
// and timers).
inline void signalOnChange(StateSignal& signal, ui::UITaskQueue& queue)
{
    queue.setWake([&signal] { signal.notify(); });
    queue.setUrgentWake([&signal] { signal.notify(); });
}

struct RecognizedTextFixture : ::testing::Test {
    // Declared first: the clock, the queue and the fakes notify it to the end.
    std::shared_ptr<StateSignal> signal = std::make_shared<StateSignal>();
    SignalledClock clock { signal };
    ui::UITaskQueue queue;
    std::shared_ptr<ui::ProjCueStore> store = ui::NewProjCueStore(200, clock);
    RecordedText rec;
    std::shared_ptr<ui::RecognizedTextState> text
        = std::make_shared<ui::RecognizedTextState>(queue, store, nullptr, nullptr, recordingParts(rec), &rec, rec.facts.facts());

    RecognizedTextFixture() { signalOnChange(*signal, queue); }

    void pump() { uitest::pump(queue); }
    // Waits until `done` holds, pumping the UI queue before each look.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return signal->waitFor([&] {
            pump();
            return done();
        });
    }
    // Waits until at least n threads sleep on the clock.
    bool waitForSleepers(int n)
    {
        return signal->waitFor([&] { return clock.sleepers() >= n; });
    }
    void final(const std::string& t, const std::string& source = "qwen_asr_result_final")
    {
        text->applyASRResult(source, "zh", t, true);
    }
    void interim(const std::string& t, const std::string& source = "qwen_asr_result")
    {
        text->applyASRResult(source, "zh", t, false);
    }
};
