#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/ThreadChecker.h"
#include "internal/ui/subtitles/JoinedCueWindow.h"

namespace ui {

// The text the audience reads in both display modes: committed source
// utterances with their ids, and per target language the locked cues (one
// finished translation per utterance) plus at most one growing preview.
// Shared by the UI thread and translation tasks; one mutex guards the maps,
// no callback runs under it. Given the UI queue's thread checker, the
// UI-side calls (the commit, the reset and the cue limit) check in debug
// builds that they run on the UI thread. Lives in memory only.
class ProjCueStore {
public:
    struct UtteranceRecord {
        std::string Source;
        core::TimePoint CommittedAt;
        bool HasSentenceEnd = false;
        std::optional<core::TimePoint> FirstPreviewAt;
        // The language the utterance was spoken in when it differs from the
        // speaker's (script mode knows it), else "". Kept on the record so
        // the one Reset forgets it with the id.
        std::string Language;
        // A unit that script mode pushed: its translations are the script's,
        // never live translation's.
        bool Script = false;
    };
    using ProjLockedCue = ui::ProjLockedCue;
    struct ProjPreviewCue {
        std::uint64_t UtteranceID = 0;
        std::string Text;
        core::TimePoint UpdatedAt;
    };
    struct CueOverride {
        std::string text;
        bool hide = false;
    };

    // maxCues below 1 becomes 200. The clock stamps commits, previews and
    // locks (tests pass a ManualClock).
    // `uiThread`: the UI queue's checker (the live joint passes it); null:
    // unchecked, as a test of the store's own locking wants.
    explicit ProjCueStore(std::int64_t maxCues, core::Clock& clock,
        const core::ThreadChecker* uiThread = nullptr);

    void SetMaxCues(std::int64_t n);
    std::uint64_t OnSourceCommit(std::string_view text, bool hasSentenceEnd, std::string_view language = {});
    // A pushed script unit as an utterance (its text ends a sentence).
    std::uint64_t OnScriptCommit(std::string_view text);
    std::uint64_t LatestID() const { return m_counter.load(); }
    // Whether script mode pushed the utterance (false: no record).
    bool IsScriptUtterance(std::uint64_t id) const;
    std::string SourceForUtterance(std::uint64_t id) const;
    // The record's language, or "" (no record, or the speaker's language).
    std::string UtteranceLanguage(std::uint64_t id) const;
    std::string SetPreview(std::string_view language, std::uint64_t id, std::string_view text);
    std::string PromoteCue(std::string_view language, std::uint64_t id, std::string_view text);
    bool ClearPreview(std::string_view language);
    void SetCueOverride(std::string_view language, std::uint64_t id, std::string_view text, bool hide);
    bool HasLockedCue(std::string_view language, std::uint64_t id) const;
    // (locked, live): the joined newest cues and the preview's text.
    std::pair<std::string, std::string> DisplayParts(std::string_view language) const;
    std::string ProjectionText(std::string_view language) const;
    std::string FollowReadDisplayText(std::string_view language) const;
    std::vector<std::string> LockedCueTexts(std::string_view language) const;
    // What the display texts join: the newest maxCues cues, filtered as
    // LockedCueTexts filters. What a window is handed; its cost follows the
    // cue limit, not the run.
    std::vector<std::string> NewestCueTexts(std::string_view language) const;
    std::optional<std::int64_t> PreviewLatencyMS(std::uint64_t id) const;
    std::optional<std::int64_t> SentenceEndLatencyMS(std::uint64_t id) const;
    void Reset();

private:
    using CueList = std::vector<ProjLockedCue>;
    // One language's cues for the run, where each utterance's cue is, and
    // the joined newest cues, so that no update walks the run.
    struct LanguageCues {
        CueList list;
        std::unordered_map<std::uint64_t, std::size_t> at;
        mutable JoinedCueWindow window;

        ProjLockedCue* find(std::uint64_t id);
        void append(ProjLockedCue cue, std::int64_t limit);
        void insert(std::size_t pos, ProjLockedCue cue, std::int64_t limit);
        void erase(std::size_t pos);
        // Cue `pos` took another text or id.
        void changed(std::size_t pos) { window.changed(pos); }
    };

    void assertUIThread() const;
    std::uint64_t recordUtterance(std::string_view text, UtteranceRecord record);
    bool overrideLocked(const std::string& language, std::uint64_t id, CueOverride* out = nullptr) const;
    void lockCueLocked(const std::string& language, std::uint64_t id, const std::string& text);
    void placeOverrideLocked(const std::string& language, std::uint64_t id, const std::string& text, bool hide);
    void removePreviewOfLocked(const std::string& language, std::uint64_t id);
    std::string followReadDisplayLocked(const std::string& language) const;
    std::string joinedLocked(const std::string& language) const;

    core::Clock& m_clock;
    const core::ThreadChecker* m_uiThread;
    mutable std::mutex m_mu;
    std::atomic<std::uint64_t> m_counter { 0 };
    std::map<std::uint64_t, UtteranceRecord> m_utterances;
    std::map<std::string, LanguageCues, std::less<>> m_lockedByLang;
    std::map<std::string, ProjPreviewCue, std::less<>> m_previewByLang;
    std::int64_t m_maxCues = 200;
    std::map<std::string, std::map<std::uint64_t, CueOverride>, std::less<>> m_overrides;
};

std::shared_ptr<ProjCueStore> NewProjCueStore(std::int64_t maxCues, core::Clock& clock,
    const core::ThreadChecker* uiThread = nullptr);

// Full-width sentence punctuation becomes ASCII for every language except
// Japanese, Korean and Chinese; the text is trimmed.
std::string normalizeProjectionDisplayTextForLang(std::string_view language, std::string_view text);
// Runs of white space become one space; trimmed.
std::string normalizeProjectionCueText(std::string_view text);
std::string trimCueTailPunctuation(std::string_view text);
std::string normalizeCueCompare(std::string_view text);
// Whether two adjacent cues are one (a repeat or a small growth), with the
// text the merged cue keeps.
std::pair<std::string, bool> coalesceAdjacentCueText(std::string_view previous, std::string_view next,
    std::chrono::nanoseconds elapsed);
bool monotonicPreviewAccept(std::uint64_t previousID, std::uint64_t newID, std::string_view previousText,
    std::string_view newText);
std::string stripLeadingDuplicateOfRecentCues(const std::vector<ProjCueStore::ProjLockedCue>& list,
    std::string_view text);
std::string joinFollowReadCues(const std::vector<ProjCueStore::ProjLockedCue>& list, std::int64_t limit);

} // namespace ui
