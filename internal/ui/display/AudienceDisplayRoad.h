#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/translate/SensitiveWords.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/runtime/SloLatencyWindow.h"
#include "internal/ui/runtime/SpeakerLanguage.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/subtitles/AudienceDisplay.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/subtitles/ProjCueStore.h"

// The last stretch of the main road: a translation result (or a refresh
// request) of one language becomes what that language's subtitle window and
// its single-window row show, and the speaker's text reaches the source box
// and the speaker display.
//
// Threads: the update operations run on any thread and touch no widget;
// they post UI tasks ("proj_translation_*", the normal lane) that change the
// widgets. Of several updates queued for one language only the newest is
// drawn: every accepted update, clear and invalidation raises the
// language's run number, and a task applies only while its number is
// current. The display-state lock and the memo lock are never held together,
// and no cue-store call is made under either.
namespace ui {

class SingleWindowPort;

// The widgets the road writes. UI thread.
class AudienceDisplayTargets {
public:
    virtual ~AudienceDisplayTargets() = default;
    // The language's display shows the cues, then the live text; false when
    // the language has no display (nothing drawn).
    virtual bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live)
        = 0;
    // The speaker display; false while it does not exist.
    virtual bool hasSpeakerDisplay() const = 0;
    // Empties its placeholder when it shows one, then shows the texts.
    virtual void showSpeakerText(const std::string& committed, const std::string& live) = 0;
};

struct AudienceDisplayParts {
    UITaskQueue* queue = nullptr;
    std::shared_ptr<ProjCueStore> store;
    AudienceStreamPreviewGate* previewGate = nullptr;
    const SpeakerLanguage* speaker = nullptr;
    // Replacement rules and source protection; absent: none.
    const translate::ProtectionLists* protection = nullptr;
    DiagLoggerPtr diag;
    // The live facts: the latest committed utterance and the recognised
    // text (UI thread). Absent: none.
    const LivePort* live = nullptr;
    // Writes the control window's source text box (UI thread).
    std::function<void(const std::string&)> writeSourceBox;
    // Required: stamps the latency samples.
    const core::Clock* clock = nullptr;
};

class AudienceDisplayRoad final : public DisplayModeSource {
public:
    struct State {
        std::string text;
        std::string committed;
        std::string live;
        std::vector<std::string> cueTexts;
        std::uint64_t runID = 0;
    };
    struct Counters {
        std::uint64_t previewUpdates = 0;
        std::uint64_t finalUpdates = 0;
        std::uint64_t noopSkips = 0;
    };

    explicit AudienceDisplayRoad(AudienceDisplayParts deps, DisplayMode mode = DisplayMode::Projection);
    AudienceDisplayRoad(const AudienceDisplayRoad&) = delete;
    AudienceDisplayRoad& operator=(const AudienceDisplayRoad&) = delete;

    // The windows and the single window, set once they exist (before any
    // UI task of the road runs). Either may stay absent.
    void setTargets(AudienceDisplayTargets* targets) { m_targets.store(targets); }
    void setSingleWindow(SingleWindowPort* single) { m_single.store(single); }

    // The display mode cell; the mode selection writes it.
    DisplayMode displayMode() const override { return m_mode.load(); }
    void setDisplayMode(DisplayMode mode) { m_mode.store(mode); }

    // --- Any thread ---

    // `segmentIsolated` is accepted and changes nothing shown.
    void updateAudienceDisplay(const std::string& language, const std::string& text, const std::string& preview,
        std::uint64_t utteranceID, bool final, bool segmentIsolated);
    void dedupeAudienceDisplayParts(const std::string& language, const std::string& locked, const std::string& live);
    void showProjectionTranslationStreaming(const std::string& language, const std::string& locked,
        const std::string& live);
    void showProjectionTranslationImmediate(const std::string& language, const std::string& text);
    void clearProjectionTranslation(const std::string& language);
    void invalidateProjectionTranslation(const std::string& language);
    void recordPreviewLatency(std::uint64_t utteranceID);
    void recordSentenceEndLatency(std::uint64_t utteranceID);
    void refreshFollowReadAfterFailure(const std::string& language, std::uint64_t utteranceID);
    bool followReadSentenceComplete(bool final, const std::string& text) const;
    // The translation reset: forgets what was last passed on per language.
    void resetFingerprintMemo();
    // The cue store was reset and ids start again at 1: the recorded-once
    // sets forget theirs, or no latency would be recorded again.
    void forgetRecordedLatencies();

    // --- UI thread ---

    // A zero-length text changes nothing; a live text gets " ···".
    void setSourceEntryText(const std::string& text, bool committed);
    void updateSourceDisplay();
    // Set while setSourceEntryText writes the box, so its change handler
    // can tell the program's writes from the operator's.
    bool sourceEntryWriteInProgress() const { return m_programmaticWrite; }

    // What the diagnostics ticker reads: the three counters and the two
    // latency windows (95th percentile over the last minute).
    Counters counters() const;
    const SloLatencyWindow& previewLatency() const { return m_previewLatency; }
    const SloLatencyWindow& sentenceEndLatency() const { return m_sentenceEndLatency; }
    // A copy of a language's state (tests and diagnostics).
    std::optional<State> stateOf(const std::string& language) const;

    // The display form of one text of a language.
    static std::string displayForm(const std::string& language, std::string_view text);

private:
    std::vector<translate::ReplacementRule> rules() const;
    SingleWindowPort* single() const { return m_single.load(); }
    AudienceDisplayTargets* targets() const { return m_targets.load(); }
    std::vector<std::string> normalisedCues(const std::string& language, std::vector<std::string> raw);
    void recordOnce(std::set<std::uint64_t>& recorded, std::uint64_t id,
        std::optional<std::int64_t> (ProjCueStore::*latency)(std::uint64_t) const, SloLatencyWindow& window);

    const AudienceDisplayParts m_deps;
    std::atomic<DisplayMode> m_mode;
    std::atomic<AudienceDisplayTargets*> m_targets { nullptr };
    std::atomic<SingleWindowPort*> m_single { nullptr };

    mutable std::mutex m_stateMu;
    std::map<std::string, State> m_states;

    struct CueMemo {
        std::vector<std::string> raw;
        std::vector<std::string> norm;
    };
    std::mutex m_memoMu;
    std::map<std::string, CueMemo> m_memo;

    std::mutex m_fingerprintMu;
    std::map<std::string, std::string> m_fingerprints;

    std::mutex m_latencyMu;
    std::set<std::uint64_t> m_previewRecorded;
    std::set<std::uint64_t> m_sentenceEndRecorded;

    SloLatencyWindow m_previewLatency;
    SloLatencyWindow m_sentenceEndLatency;

    std::atomic<std::uint64_t> m_previewUpdates { 0 };
    std::atomic<std::uint64_t> m_finalUpdates { 0 };
    std::atomic<std::uint64_t> m_noopSkips { 0 };

    bool m_programmaticWrite = false; // UI thread
};

} // namespace ui
