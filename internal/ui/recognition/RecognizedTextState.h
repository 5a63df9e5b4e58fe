#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/ui/runtime/DiagLog.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/subtitles/LiveFacts.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/ui/recognition/CommittedSourceText.h"
#include "internal/ui/recognition/SentenceCommit.h"
#include "internal/ui/recognition/SpeechScriptPort.h"
#include "internal/ui/runtime/TranslationState.h"
#include "internal/ui/runtime/UITaskQueue.h"

// The UI side of recognition: every result that a session hands over ends
// here. An interim result becomes the live text after the committed text; a
// final result, or the front of an interim that a session commits early (a
// partial commit), is cleaned and committed: appended to the committed
// source text (CommittedSourceText), recorded as an utterance in the cue
// store and handed to the commit sink (the live joint passes it on to
// translation).
namespace ui {

// The local time as "HH:MM:SS", as recognition status texts show it.
std::string localClockText();

// The live joint as the recognised text reaches it: the source box and
// the speaker display, translation's state and the targets of a speaker
// language. UI thread.
class RecognizedTextJointPort {
public:
    virtual ~RecognizedTextJointPort() = default;
    // The source box and speaker displays: the text, marked live or committed.
    virtual void setSourceEntryText(const std::string& text, bool live) = 0;
    virtual void updateSourceDisplay() = 0;
    // The status line's pipeline state: "等待输入" or "识别中".
    virtual void setTranslationState(TranslationState state) = 0;
    virtual std::vector<std::string> targetsForSource(std::string_view speaker) const = 0;
    // The time the status line shows, "HH:MM:SS".
    virtual std::string clockText() const { return localClockText(); }
};

// What the recognised text drives outside itself. Every member may be
// absent. All run on the UI thread except where noted.
struct RecognizedTextParts {
    RecognizedTextJointPort* joint = nullptr;
    // meetingAIHistory::addRecognized (speaker language, text).
    std::function<void(const std::string& language, const std::string& text)> addRecognized;
    std::function<void(std::string_view trigger)> reconnectASRAtPause;
    // Shows a language's display parts again after script mode took a final.
    std::function<void(const std::string& language, const std::string& locked, const std::string& live,
        std::uint64_t id, bool final)>
        dedupeAudienceDisplayParts;
    // The engine label (the status line is the facts').
    std::function<void(const std::string& text)> setRecognitionStatus;
};

// The recognised text of the whole program, created with the control window.
//
// Threads: session tasks call queueLiveASRUpdate, noteASRCommitIssued,
// markLongWindowNextCommit and the snapshot readers; any thread may read
// latestUtteranceID. Everything else runs on the UI thread only (checked in
// debug builds). Create with std::make_shared: queued UI tasks hold it weakly.
//
// While script mode follows the speech, results go to its follow worker in
// arrival order and come back as followDone in UI tasks. A final handed over
// counts as an issued commit until its answer is applied, and everything
// after it goes the same way, so commits and live text keep speech order.
class RecognizedTextState : public ScriptFollowPort, public std::enable_shared_from_this<RecognizedTextState> {
public:
    static constexpr int committedWindow = CommittedSourceText::committedWindow;
    static constexpr int translationWindow = CommittedSourceText::translationWindow;
    static constexpr int visibleWindow = CommittedSourceText::visibleWindow;
    static constexpr int duplicateWindow = CommittedSourceText::duplicateWindow;
    static constexpr int maxLiveReposts = 8;

    RecognizedTextState(UITaskQueue& queue, std::shared_ptr<ProjCueStore> store, SpeechScriptPort* script,
        DiagLoggerPtr diag, RecognizedTextParts hooks, CommitPort* commits = nullptr, LiveFacts facts = {});
    RecognizedTextState(const RecognizedTextState&) = delete;
    RecognizedTextState& operator=(const RecognizedTextState&) = delete;

    // --- Any thread ---

    // Stores the newest interim and posts at most one live UI task, named
    // after the source followed by "_live". A live task that a full lane
    // drops is posted again, so live text never freezes.
    // `session`: the recognition session it belongs to; once that ended, the
    // update is dropped unshown.
    void queueLiveASRUpdate(std::string_view source, std::string_view language, std::string_view text,
        core::Context session = core::Context::background());
    // A session announces a commit before posting its UI task; the task
    // counts it applied after its applyASRResult calls. Live text waits for
    // the commits issued before it.
    void noteASRCommitIssued();
    void noteASRCommitApplied();
    std::uint64_t commitsIssued() const;
    std::uint64_t commitsApplied() const;
    // Set by a session every time its engine starts: the next commit looks
    // for duplicates in the committed window instead of the last 240
    // characters.
    void markLongWindowNextCommit() { m_longWindowNextCommit.store(true); }
    // The committed source text as last published by the UI thread.
    std::shared_ptr<const std::string> committedSnapshot() const { return m_source.snapshot(); }
    // "清空输入": the characters of the current interim text that count as
    // committed go back to none. The session's result step owns that count
    // on its own thread and forgets it when it sees the number change.
    void resetCommittedInterimLength() { m_interimResets.fetch_add(1); }
    std::uint64_t interimResets() const { return m_interimResets.load(); }
    // The newest utterance of the cue store (0 after its reset).
    std::uint64_t latestUtteranceID() const { return m_store ? m_store->LatestID() : 0; }

    // --- UI thread ---

    void applyASRResult(std::string_view source, std::string_view language, std::string_view text, bool final);
    // A commit that leaves live text behind: the committed front and the rest
    // that stays live (a session's partial commit task).
    void applyCommitLeavingLive(std::string_view source, std::string_view language, std::string_view committed,
        std::string_view rest);
    void commitASRSentence();
    void applyLiveSnapshot(std::string_view snapshot);
    void flushPendingLiveASR();
    void resetASRLiveState();
    void showASRActivity(std::string_view source);
    // stopASR, restartASR and the clear buttons forget the last applied
    // interim, so the same text shows again.
    void clearLastAppliedASRText() { m_lastAppliedASRText.clear(); }
    // What the translation side sets and clears.
    void setSourceForTranslation(std::string text) { m_source.setForTranslation(std::move(text)); }
    // Empties the committed text, its views, the history, the live text and
    // the last segment.
    void clearSourceText();
    // A manual edit of the source box replaces the committed text and its
    // views (the text for translation follows the committed text); the live
    // text is emptied.
    void replaceSourceText(std::string visible, std::string committed, std::string history, std::string translationView);

    // Pushed script text as the committed sentence: `joined` (the text with
    // the space script mode puts in front) goes onto the committed text and
    // its views, the source box shows it, and the trimmed text becomes a
    // script utterance of the cue store, which live translation leaves
    // alone (its id; 0 for a blank text).
    std::uint64_t commitScriptSourceText(std::string_view text, std::string_view joined);
    // Script text revealed later for a cue already pushed: appended as it
    // is, without a new utterance.
    void appendCommittedSourceText(std::string_view text);

    // ScriptFollowPort.
    void postFollowTask(std::function<void()> task) override;
    void followDone(std::uint64_t ticket, bool final, bool verdict) override;
    // Finals handed to the follow worker and not yet answered.
    std::size_t followFinalsPending() const { return m_followFinals.size(); }

    const std::string& sourceCommitted() const { return m_source.committed(); }
    const std::string& sourceHistory() const { return m_source.history(); }
    const std::string& sourceVisible() const { return m_source.visible(); }
    const std::string& sourceTranslationView() const { return m_source.translationView(); }
    const std::string& sourceForTranslation() const { return m_source.forTranslation(); }
    const std::string& sourceLive() const { return m_sourceLive; }
    const std::string& sourceLastSegment() const { return m_source.lastSegment(); }
    const std::string& partialCommitText() const { return m_partialCommitText; }
    const std::string& lastAppliedASRText() const { return m_lastAppliedASRText; }
    std::string pendingASRText() const;
    bool liveTaskPosted() const;
    ProjCueStore* cueStore() const { return m_store.get(); }

private:
    void endSentenceOnFiller();
    void commitFinalResult(std::string_view source, std::string_view language, const std::string& text);
    struct PendingASRLiveUpdate {
        std::string text;
        std::string lang;
        std::string source;
        std::uint64_t commitGen = 0;
        core::Context session = core::Context::background();
    };

    // A final waiting for the follow worker's answer, with what its commit
    // needs then.
    struct FollowFinal {
        std::uint64_t ticket = 0;
        std::string snapshot;
        std::string sentence;
        std::string lang;
        std::string carryOver;
        std::string rest; // live text a partial commit leaves behind
        // A repeat of the committed text: followed, never committed.
        bool duplicate = false;
    };

    bool followOnWorker() const;
    bool handOverToScript(std::string_view language, std::string_view text, bool final);
    void dropScriptFinal(const std::string& sentence);
    void skipDuplicateFinal(const std::string& snapshot);
    void commitSentence(const std::string& snapshot, const std::string& sentence);
    void postLiveTask(const std::string& name, int reposts);
    void runLiveTask(const std::string& name, int reposts);
    void setSourceEntry(const std::string& text, bool live);
    void setTranslationState(TranslationState state);
    std::string clockText() const;
    DisplayMode displayMode() const;

    UITaskQueue& m_queue;
    const std::shared_ptr<ProjCueStore> m_store;
    SpeechScriptPort* const m_script;
    const DiagLoggerPtr m_diag;
    const RecognizedTextParts m_hooks;
    CommitPort* const m_commits;
    const LiveFacts m_facts;

    // UI thread, but for the committed text's snapshot.
    CommittedSourceText m_source;
    std::string m_sourceLive;
    std::string m_sourceCarryOver;
    std::string m_sourceCommitLang;
    std::string m_partialCommitText;
    std::string m_lastAppliedASRText;
    std::uint64_t m_followTicket = 0;
    std::uint64_t m_followInterimTicket = 0;
    std::string m_followInterimText;
    std::deque<FollowFinal> m_followFinals;
    bool m_finalHandedOver = false;

    mutable std::mutex m_pendingMu; // pending-text lock
    std::string m_pendingASRText;

    mutable std::mutex m_liveMu; // live-update lock
    PendingASRLiveUpdate m_pendingLiveUpdate;
    std::uint64_t m_commitsIssued = 0;
    std::uint64_t m_commitsApplied = 0;
    bool m_liveTaskPosted = false;

    std::atomic<bool> m_longWindowNextCommit { false };
    std::atomic<std::uint64_t> m_interimResets { 0 };
};

} // namespace ui
