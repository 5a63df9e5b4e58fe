#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "internal/asr/QwenRealtimeResult.h"
#include "internal/core/Clock.h"
#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/subtitles/LiveFacts.h"

// The Qwen realtime service sends interim text that grows for as long as the
// speaker talks without a pause, and a final only at the end of the turn.
// The Qwen session handles each result in this step: echo and bystander
// filtering, an early commit of a stable part at a clause mark (the
// pre-commit), a commit of everything still live when no final comes for a
// long time (the time-out commit), and the live text without what was
// already committed.
namespace ui {

// The tuning values of a display profile, with their floors.
std::int64_t qwenInterimForceCommitMSForMode(const DisplayProfile& p); // below 1: 900; 1..149: 150
std::int64_t qwenInterimForceMinRunesForMode(const DisplayProfile& p); // below 1: 2
std::int64_t qwenMaxInterimDurationMSForMode(const DisplayProfile& p); // below 1: 3500

// Owned by the Qwen session task; not thread-safe.
class QwenResultStep {
public:
    static constexpr core::Duration holdBeforePrecommit = std::chrono::milliseconds(700);
    static constexpr core::Duration forcedCutAfter = std::chrono::seconds(4);

    // `facts` (safe from any thread) give the current display mode's
    // profile; the time-out values are read once, here.
    QwenResultStep(const ASRSessionParts& env, LiveFacts facts);

    void handle(const asr::QwenRealtimeResult& result, core::TimePoint now);
    // Forgets the pre-commit state: at every session start and final result.
    void reset();

    // The pre-commit state, for tests.
    std::optional<core::TimePoint> firstSeen() const { return m_firstSeen; }
    std::optional<core::TimePoint> lastCommit() const { return m_lastCommit; }
    std::size_t committedOffset() const { return m_committedOffset; }
    const std::optional<std::string>& lastPiece() const { return m_lastPiece; }

private:
    DisplayProfile profile() const;
    void precommit(const asr::QwenRealtimeResult& r, core::TimePoint now);
    std::string liveText(const asr::QwenRealtimeResult& r, const std::string& k) const;
    bool timeoutCommit(const asr::QwenRealtimeResult& r, const std::string& live, const std::string& k, core::TimePoint now);

    const ASRSessionParts& m_env;
    LiveFacts m_facts;
    std::int64_t m_maxInterimMS;
    std::int64_t m_timeoutMinRunes;

    // When the current interim text was first seen, for the hold before a
    // pre-commit.
    std::optional<core::TimePoint> m_firstSeen;
    // When the last piece was pre-committed, for the forced cut.
    std::optional<core::TimePoint> m_lastCommit;
    // How many characters of the interim text are already committed.
    std::size_t m_committedOffset = 0;
    // The last pre-committed piece, stripped from the interim text shown live.
    std::optional<std::string> m_lastPiece;
    // The text state's interim resets seen so far.
    std::uint64_t m_interimResets = 0;
};

} // namespace ui
