#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/translation/TranslationPipelineTypes.h"

// What a translation request's answers do once they are back on the UI
// thread: each target's text goes to its language's window (locked, or
// shown again when it repeats), to voice output and to the target's status;
// the request's end refreshes the status line. A failing target holds the
// status line until none fails. It keeps the text last shown per language.
//
// Threads: UI thread only (checked in debug builds).
namespace translate {
class ProtectionLists;
}

namespace ui {

class LanguageState;
class ProjCueStore;
class SubtitleWindowPort;
class TargetStatusBoard;
class TranslationDisplayPort;
class TranslationScheduler;
class TranslationStatusLabels;
class UITaskQueue;
class VoiceOutputPort;

// One request as it goes out and as its results come back.
struct TranslationRequest {
    std::int64_t generation = 0;
    core::Context context = core::Context::background();
    std::function<void()> cancel;
    std::uint64_t utteranceID = 0;
    std::string sourceLanguage;
    std::string text;
    std::vector<std::string> targets;
    core::TimePoint startedAt {};
    // Set by the first target shown, which alone counts as the first display.
    std::shared_ptr<std::atomic<bool>> firstDisplay;
};

// Whether the display side shows follow-read mode (none: projection).
bool followReadShown(const TranslationDisplayPort* displays);

class TranslationResults {
public:
    // Every member but the clock and the queue may be absent.
    struct Parts {
        core::Clock* clock = nullptr;
        UITaskQueue* ui = nullptr;
        TranslationScheduler* scheduler = nullptr;
        LanguageState* languages = nullptr;
        TargetStatusBoard* statuses = nullptr;
        TranslationStats* stats = nullptr;
        FirstTargetDisplaySamples* samples = nullptr;
        ProjCueStore* cueStore = nullptr;
        const translate::ProtectionLists* protection = nullptr;
        TranslationDisplayPort* displays = nullptr;
        VoiceOutputPort* voice = nullptr;
        SubtitleWindowPort* subtitleWindows = nullptr;
        TranslationStatusLabels* labels = nullptr;
        DiagLoggerPtr diag;
    };

    explicit TranslationResults(Parts parts);

    // One target's answer. A stale generation's answer counts only while
    // its utterance is on screen.
    void applyTargetResult(const TranslationRequest& req, const TargetTranslationResult& r);
    // The request ended: in follow-read mode every active target shows its
    // last text again; the status line tells how many targets and how long.
    void showRequestResult(std::int64_t generation, std::uint64_t utteranceID, const std::vector<std::string>& targets,
        std::int64_t costMS);
    // While the last outcome of a current target is a failure, it is the
    // translation's failure on the status line (returns true); once none
    // is, that failure is over.
    bool showTargetFailures();
    // The texts last shown, for the utterance reset.
    void forget();

    const std::map<std::string, std::string>& translationTexts() const { return m_translationTexts; }
    const std::map<std::string, std::string>& lastTranslations() const { return m_lastTranslations; }

private:
    bool keepsStaleResult(const TranslationRequest& req, const TargetTranslationResult& r);
    void showSoftFailure(const TranslationRequest& req, const TargetTranslationResult& r, const std::string& lang);
    // True for the first target of the request shown (counted once).
    bool countFirstDisplay(const TranslationRequest& req, const TargetTranslationResult& r);
    UITaskQueue& uiQueue() const { return *m_parts.ui; }

    Parts m_parts;
    std::map<std::string, std::string> m_translationTexts;
    std::map<std::string, std::string> m_lastTranslations;
};

} // namespace ui
