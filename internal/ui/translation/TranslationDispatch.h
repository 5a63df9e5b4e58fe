#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/translation/PendingUtterances.h"
#include "internal/ui/translation/TranslationPipelineTypes.h"
#include "internal/ui/translation/TranslationResults.h"
#include "internal/ui/translation/TranslationScheduler.h"
#include "internal/ui/translation/TranslationTrigger.h"

// The main road between a committed sentence and the subtitle windows: a
// commit (onCommit, from the live joint) or the trigger's longest-wait
// callback reaches translateNow on the UI thread, which takes one
// committed utterance, checks it and, while no request is in flight, starts
// one request under a new scheduler generation. The request translates the
// utterance into every target at once and posts each target's result as a
// UI task that updates that language's display, voice output and status;
// when it ends, the next waiting utterance is dispatched. Utterances are
// translated in speech order: one refused while a request is in flight keeps
// its place at the front of the queue.
//
// Threads: translateNow, the result handlers, cancel, reset and the text
// accessors run on the UI thread; debounceTranslation, the queue operations,
// onTranslationTrigger and showTranslationState on any thread (they only
// post UI tasks or take the queue's lock).
namespace core {
class TaskRunner;
}

namespace translate {
class ProtectionLists;
}

namespace ui {

class LanguageState;
class ProjCueStore;
class TargetTranslation;
class UITaskQueue;
class ScriptModePort;
class SourceTextPort;
class SubtitleWindowPort;
class TargetStatusBoard;
class TranslationDisplayPort;
class TranslationStatusLabels;
class VoiceOutputPort;

inline constexpr core::Duration translationDebounceDelay = std::chrono::milliseconds(30);

class TranslationDispatch {
public:
    struct Parts {
        core::Clock* clock = nullptr;
        UITaskQueue* ui = nullptr;
        // Required, as are the clock and the queue: runs the request tasks.
        core::TaskRunner* tasks = nullptr;
        TranslationScheduler* scheduler = nullptr;
        TranslationTrigger* trigger = nullptr; // may be set later with setTrigger
        LanguageState* languages = nullptr;
        TargetTranslation* targets = nullptr;
        TargetStatusBoard* statuses = nullptr;
        TranslationStats* stats = nullptr;
        FirstTargetDisplaySamples* samples = nullptr;
        ProjCueStore* cueStore = nullptr;
        const translate::ProtectionLists* protection = nullptr;
        TranslationDisplayPort* displays = nullptr;
        VoiceOutputPort* voice = nullptr;
        SourceTextPort* sourceText = nullptr;
        // What a language's window does when its text arrives.
        SubtitleWindowPort* subtitleWindows = nullptr;
        ScriptModePort* script = nullptr;
        TranslationStatusLabels* labels = nullptr;
        DiagLoggerPtr diag;
        // Raised when the targets went or the pipeline is reset: everything
        // keyed by utterance id is to be forgotten, in every room. The live
        // joint owns that reset; absent, the road resets what it reaches.
        std::function<void()> resetUtterances;
    };

    explicit TranslationDispatch(Parts deps);
    // Cancels what is in flight and waits for running request tasks to end.
    ~TranslationDispatch();
    TranslationDispatch(const TranslationDispatch&) = delete;
    TranslationDispatch& operator=(const TranslationDispatch&) = delete;

    void setTrigger(TranslationTrigger* trigger) { m_parts.trigger = trigger; }

    static core::Duration translationRequestTimeout() { return std::chrono::seconds(12); }

    // Any thread.
    void debounceTranslation();
    // Quit: the pending debounce timer is stopped and forgotten.
    void stopDebounce();
    void onTranslationTrigger(TriggerReason reason);
    // The trigger's callback: onTranslationTrigger for as long as the
    // dispatch exists (the trigger's task may outlive it at shutdown).
    TranslationTrigger::Callback triggerCallback();
    void showTranslationState(TranslationState state);
    void pushPendingUtterance(std::uint64_t id) { m_pending.push(id); }
    bool popPendingUtterance(std::uint64_t& id) { return m_pending.pop(id); }
    void resetPendingUtterances();
    std::size_t pendingCount() const { return m_pending.size(); }

    // UI thread.
    // A committed utterance, handed over by the live joint: queued, counted
    // by the trigger and translated at once, with no task in between, when
    // the committed text holds anything (`committedText`).
    void onCommit(std::uint64_t utteranceID, int runes, bool sentenceEnd, bool committedText);
    void translateNow();
    void dispatchTranslationTrigger(TriggerReason reason);
    void cancelTranslationPipeline(bool clearPreview, bool clearOverlay, bool resetStream, std::string_view reason);
    void forceClearTranslation() { cancelTranslationPipeline(true, true, true, "force_clear"); }
    // What the stop of recognition asks of translation: cancel without a
    // reset, then one more dispatch while translation is on, unless every
    // target already holds a locked cue of the latest utterance.
    void translateAfterRecognitionStop();
    // Asks for the utterance reset (see Parts::resetUtterances).
    void resetTranslationDisplayState();
    // Translation's part of the utterance reset: the texts last shown, the
    // queued utterances, the target statuses and the last request's
    // signature.
    void forgetUtterances();
    std::string committedSourceText() const;
    std::string translationSourceText() const;

    // The signature of the last request started; the language-window resync
    // forgets it from the window-operation worker.
    std::string lastRequestSignature() const;
    void forgetLastRequestSignature() { setLastRequestSignature({}); }

    // UI thread: the text last shown per language key.
    const std::map<std::string, std::string>& translationTexts() const { return m_results.translationTexts(); }
    const std::map<std::string, std::string>& lastTranslations() const { return m_results.lastTranslations(); }

    // Request tasks still running (tests wait for 0).
    int runningRequests() const;

private:
    // Guards callbacks of tasks and timers that may still run once the
    // dispatch is gone (the trigger's task, the debounce timer, a queued
    // request). It also counts the requests: posted and not yet ended, and
    // started and not yet ended (the dispatch waits for these when it goes).
    struct Lifeline {
        std::mutex mu;
        std::condition_variable cv;
        bool alive = true;
        int pending = 0;
        int started = 0;
    };

    // One committed utterance as it goes out: its id, its protected text
    // and that text's length in runes.
    struct Segment {
        std::uint64_t utteranceID = 0;
        std::string text;
        std::size_t runes = 0;
    };

    void post(std::string name, std::function<void()> fn);
    // The steps of translateNow.
    void skipWithoutTargets();
    void logGateProfile(const std::string& src, bool follow);
    std::string protectSource(std::string_view text) const;
    // The next utterance to translate, or none when it is too short or
    // only filler.
    std::optional<Segment> takeSegment();
    void logSegment(const Segment& segment, const std::string& src, bool follow);
    // A new generation while none is in flight; otherwise the utterance
    // goes back to the front of the queue.
    std::optional<TranslationScheduler::Request> claimRequest(const Segment& segment);
    void postRequest(std::shared_ptr<const TranslationRequest> info);
    // What a firing of the trigger does on the UI thread: the translation
    // view from the committed text, then a dispatch (inline or as a task).
    void translateOnTrigger(TriggerReason reason);
    // The queue whose pump thread is the UI thread.
    UITaskQueue& uiQueue() const;
    void setLastRequestSignature(std::string signature);
    void runTranslationRequest(const std::shared_ptr<const TranslationRequest>& req);
    void finishTranslationRequest(const TranslationRequest& req);
    void recordTranslationCost(std::int64_t ms);
    std::string speakerLabel() const;
    bool followRead() const;

    Parts m_parts;
    core::Clock& m_clock;
    core::TaskRunner& m_tasks;
    std::shared_ptr<Lifeline> m_life = std::make_shared<Lifeline>();

    PendingUtteranceQueue m_pending;
    std::atomic<std::uint64_t> m_overrideUtteranceID { 0 };

    // Orders a refusal's return of its id to the queue against the end of
    // the request in flight (which takes the next id from the queue).
    std::mutex m_flightMu;
    mutable std::mutex m_signatureMu;
    std::string m_lastRequestSignature;
    std::string m_gateLogKey; // UI thread

    std::mutex m_debounceMu;
    core::Timer m_debounceTimer;
    std::uint64_t m_debounceSeq = 0;

    // UI thread only.
    TranslationResults m_results;
};

// Everything keyed by utterance id, forgotten at once: translation's memos,
// the cue store (ids start again at 1) and the display side's memos. The
// live joint's reset; UI thread.
void resetUtteranceState(TranslationDispatch& dispatch, ProjCueStore* cues, TranslationDisplayPort* displays);

} // namespace ui
