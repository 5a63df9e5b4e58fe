/*
 * Turns Qwen recognition results into posted commits and a live line. handle takes a result
 * through echo filtering, normalising and the loudness verdict; a final is then posted and ends
 * the turn, while an interim runs through precommit, liveText and timeoutCommit in that order.
 * These share the last committed piece, the committed rune offset and the time of the last commit,
 * so that text committed early can be cut from the live line. That state describes one growing
 * interim text and is dropped after a posted final or an interim reset of the text state.
 */
#include "internal/ui/recognition/QwenResultStep.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/recognition/RecognitionTaskNames.h"

#include <algorithm>

#include "internal/textfix/TextAccumulation.h"
#include "internal/asr/TextCleaning.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

// An interim reads as its confirmed part plus the stash; a final is taken from Text alone.
std::string resultText(const asr::QwenRealtimeResult& r)
{
    return r.IsFinal ? r.Text : r.Text + r.Stash;
}

} // namespace

std::int64_t qwenInterimForceCommitMSForMode(const DisplayProfile& p)
{
    if (p.QwenInterimForceCommitMS < 1)
        return 900;
    return std::max<std::int64_t>(p.QwenInterimForceCommitMS, 150);
}

std::int64_t qwenInterimForceMinRunesForMode(const DisplayProfile& p)
{
    return p.QwenInterimForceMinRunes < 1 ? 2 : p.QwenInterimForceMinRunes;
}

std::int64_t qwenMaxInterimDurationMSForMode(const DisplayProfile& p)
{
    return p.QwenMaxInterimDurationMS < 1 ? 3500 : p.QwenMaxInterimDurationMS;
}

QwenResultStep::QwenResultStep(const ASRSessionParts& env, LiveFacts facts)
    : m_env(env)
    , m_facts(facts)
{
    const DisplayProfile p = profile();
    m_maxInterimMS = qwenMaxInterimDurationMSForMode(p);
    m_timeoutMinRunes = qwenInterimForceMinRunesForMode(p);
    // The current count is the baseline, so resets from before this step existed do not count as
    // news for the first result.
    if (m_env.text)
        m_interimResets = m_env.text->interimResets();
}

DisplayProfile QwenResultStep::profile() const
{
    return m_facts.profile();
}

void QwenResultStep::reset()
{
    m_firstSeen.reset();
    m_lastCommit.reset();
    m_committedOffset = 0;
    m_lastPiece.reset();
}

void QwenResultStep::handle(const asr::QwenRealtimeResult& in, core::TimePoint now)
{
    if (m_env.text) {
        // Several resets between two results cost one reset here. It must come before the stages
        // below, which would otherwise apply the old offset and piece to a new interim text.
        if (const std::uint64_t n = m_env.text->interimResets(); n != m_interimResets) {
            m_interimResets = n;
            reset();
        }
    }
    const auto echo = m_env.echo();
    auto [keep, r] = asr::filterQwenResultEcho(echo.get(), in);
    if (!keep || r != in) {
        diagPrintf(m_env.diag, "asr_context_echo_stripped engine=%q final=%t raw=%q kept=%q", qwenEngineName, in.IsFinal,
            abbreviateLogText(resultText(in), 160), keep ? abbreviateLogText(resultText(r), 80) : std::string());
        if (!keep)
            return;
    }

    const std::string k = asr::normalizeASRRecognizedText(resultText(r));
    if (k.empty())
        return;

    const auto j = m_env.judge(k, r.Language, r.IsFinal);
    if (j.drop || r.IsFinal) {
        diagPrintf(m_env.diag, "asr_loudness engine=%q final=%t drop=%t loud_db=%.1f ref_db=%.1f text=%q", qwenEngineName,
            r.IsFinal, j.drop, j.loudDB, j.refDB, abbreviateLogText(k, 80));
    }
    // A rejected final still ends the turn, so the state goes; a rejected interim leaves it for
    // the next result.
    if (j.drop) {
        if (r.IsFinal)
            reset();
        return;
    }

    diagPrintf(m_env.diag, "qwen_asr_event final=%t lang=%q emotion=%q text=%q stash=%q", r.IsFinal, r.Language, r.Emotion,
        abbreviateLogText(r.Text, 120), abbreviateLogText(r.Stash, 60));

    if (r.IsFinal) {
        m_env.postFinal(uiTaskQwenASRResultFinal, std::string(uiTaskQwenASRResultFinal), r.Language, k);
        reset();
        return;
    }

    // The order matters: precommit updates the piece and offset that liveText cuts away, and the
    // commit time that timeoutCommit measures from. A pre-commit in this call therefore rules out
    // a time-out commit in the same call.
    precommit(r, now);
    const std::string live = liveText(r, k);
    if (timeoutCommit(r, live, k, now))
        return;
    if (!core::trimSpace(live).empty())
        m_env.queueLive(uiTaskQwenASRResult, r.Language, live);
}

// Commits the front of the confirmed text once it has stood long enough. The stash may still
// change, so it is never part of the piece and only travels along in rest.
void QwenResultStep::precommit(const asr::QwenRealtimeResult& r, core::TimePoint now)
{
    const std::u32string t = core::utf8::runes(asr::normalizeASRRecognizedText(r.Text));
    const std::size_t n = t.size();
    if (n == 0)
        return;
    // The text can come back shorter than the offset; the clamp then leaves nothing fresh, where
    // substr with a start past the end would throw.
    const std::size_t m = std::min(m_committedOffset, n);
    const std::string fresh = core::utf8::fromRunes(std::u32string_view(t).substr(m));
    if (fresh.empty())
        return;

    if (!m_firstSeen)
        m_firstSeen = now;
    const core::Duration waited = now - *m_firstSeen;
    if (waited < holdBeforePrecommit) {
        diagPrintf(m_env.diag, "asr_precommit_hold confirmed=%q waited_ms=%d", abbreviateLogText(fresh, 80), millis(waited));
    }

    const DisplayProfile p = profile();
    const std::int64_t minRunes = qwenInterimForceMinRunesForMode(p);
    const std::int64_t gapMS = qwenInterimForceCommitMSForMode(p);
    // All three limits must hold. With a minimum of 2 runes and a gap of 900 ms, 5 fresh runes
    // first seen 800 ms ago are not due if the last commit was 600 ms ago.
    const bool due = waited >= holdBeforePrecommit && static_cast<std::int64_t>(n - m) >= minRunes
        && (!m_lastCommit || millis(now - *m_lastCommit) >= gapMS);
    if (!due)
        return;

    // While waiting for a clause mark, end stays at m, which makes piece empty below and leaves
    // the offset and commit time alone. After forcedCutAfter the search runs again with its last
    // flag set, and if that finds no cut either, the whole fresh part goes.
    std::size_t end = m;
    if (const std::size_t c = textfix::lastClauseCutRunes(fresh, static_cast<int>(minRunes), false); c >= 1) {
        end = m + c;
    } else if (waited >= forcedCutAfter) {
        const std::size_t c2 = textfix::lastClauseCutRunes(fresh, static_cast<int>(minRunes), true);
        end = c2 >= 1 ? m + c2 : n;
    } else {
        diagPrintf(m_env.diag, "asr_precommit_wait_clause confirmed=%q waited_ms=%d", abbreviateLogText(fresh, 80),
            millis(waited));
    }

    // With 12 runes, an offset of 5 and a cut of 4, end is 9: runes 5 to 8 are committed, and
    // runes 9 to 11 plus the stash become rest.
    const std::u32string_view tv(t);
    const std::string piece = core::trimmed(core::utf8::fromRunes(tv.substr(m, end - m)));
    if (piece.empty())
        return;
    const std::string rest = core::trimmed(core::utf8::fromRunes(tv.substr(end)) + r.Stash);
    // Uncommitted runes start a new hold now; with none left the clock stays unset until fresh
    // text arrives.
    if (end < n)
        m_firstSeen = now;
    else
        m_firstSeen.reset();
    m_env.postCommitLeavingLive(uiTaskQwenASRResultInterimCommit, r.Language, piece, rest);
    m_lastCommit = now;
    m_committedOffset = end;
    m_lastPiece = piece;
}

// Returns the part of k not yet committed, empty if nothing new is left. After a commit in this
// turn the piece and offset decide; before that, the text state's committed snapshot does.
std::string QwenResultStep::liveText(const asr::QwenRealtimeResult& r, const std::string& k) const
{
    if (m_lastPiece) {
        const std::string& p = *m_lastPiece;
        if (k.starts_with(p)) {
            std::string live = core::trimmed(std::string_view(k).substr(p.size()));
            if (live.empty()) {
                diagPrintf(m_env.diag, "asr_interim_reject_pure_precommit full=%q precommit=%q", abbreviateLogText(k, 120),
                    abbreviateLogText(p, 80));
            } else {
                diagPrintf(m_env.diag, "asr_interim_strip_precommit_text full=%q precommit=%q new=%q",
                    abbreviateLogText(k, 120), abbreviateLogText(p, 80), abbreviateLogText(live, 80));
            }
            return live;
        }
        // Only the last piece is kept, so after two commits the position counts instead: with "ab"
        // and "cd" committed from "abcdefg", the offset 4 leaves "efg".
        if (m_committedOffset > 0) {
            const std::u32string kr = core::utf8::runes(k);
            const std::size_t h = std::min(m_committedOffset, kr.size());
            if (h < kr.size()) {
                diagPrintf(m_env.diag, "asr_interim_fallback_offset full_runes=%d offset=%d", kr.size(), h);
                return core::utf8::fromRunes(std::u32string_view(kr).substr(h));
            }
            diagPrintf(m_env.diag, "asr_interim_fallback_stash full_runes=%d offset=%d", kr.size(), h);
            return core::trimmed(r.Stash);
        }
        return k;
    }

    const auto snapshot = m_env.text->committedSnapshot();
    const std::string d = stripZeroWidthSpace(snapshot ? *snapshot : std::string());
    const std::size_t dRunes = core::utf8::runeCount(d);
    const std::size_t kRunes = core::utf8::runeCount(k);
    if (dRunes > 0) {
        diagPrintf(m_env.diag, "asr_interim_check_after_forcecommit fullLen=%d committedLen=%d committed=%q", kRunes,
            dRunes, abbreviateLogText(d, 80));
    }
    if (!d.empty() && k.starts_with(d)) {
        std::string live = core::trimmed(std::string_view(k).substr(d.size()));
        if (live.empty()) {
            diagPrintf(m_env.diag, "asr_interim_reject_pure_duplicate full=%q committed=%q", abbreviateLogText(k, 120),
                abbreviateLogText(d, 80));
        } else {
            diagPrintf(m_env.diag, "asr_interim_strip_committed_full full=%q committed=%q new=%q",
                abbreviateLogText(k, 120), abbreviateLogText(d, 80), abbreviateLogText(live, 80));
        }
        return live;
    }
    // The full committed text was no prefix of k, so a trailing window of it is tried.
    if (dRunes > 0 && dRunes < kRunes) {
        const std::string e = textfix::trimTrailingTextWindowPreferBoundary(d, 240);
        if (!e.empty() && k.starts_with(e)) {
            std::string live = core::trimmed(std::string_view(k).substr(e.size()));
            if (live.empty()) {
                diagPrintf(m_env.diag, "asr_interim_reject_tail full=%q recent=%q", abbreviateLogText(k, 120),
                    abbreviateLogText(e, 80));
            } else {
                diagPrintf(m_env.diag, "asr_interim_strip_tail full=%q recent=%q new=%q", abbreviateLogText(k, 120),
                    abbreviateLogText(e, 80), abbreviateLogText(live, 80));
            }
            return live;
        }
    }
    return k;
}

// Returns true if it committed live, and handle then queues no live text. It needs an earlier
// commit in the turn to measure from. With a limit of 3500 ms and a minimum of 2 runes, 5 live
// runes are committed 3600 ms after the last commit.
bool QwenResultStep::timeoutCommit(const asr::QwenRealtimeResult& r, const std::string& live, const std::string& k,
    core::TimePoint now)
{
    if (live.empty() || !m_lastCommit)
        return false;
    if (millis(now - *m_lastCommit) < m_maxInterimMS
        || static_cast<std::int64_t>(core::utf8::runeCount(live)) < m_timeoutMinRunes)
        return false;
    // The live text ends with the interim's unstable tail, so committing it
    // leaves nothing live behind: showing the tail again would put it on
    // screen twice and, as a short revision, pin it there.
    m_env.postCommitLeavingLive(uiTaskQwenASRResultInterimTimeoutCommit, r.Language, live, std::string());
    m_lastCommit = now;
    m_lastPiece = live;
    // Everything of the interim text, its unstable tail included, is now
    // committed: the next new part starts after it.
    m_committedOffset = core::utf8::runeCount(k);
    // The offset counts the stash too, so precommit may idle for a while: after 20 committed
    // runes, a Text of 14 runes has nothing fresh until it grows past 20.
    m_firstSeen.reset();
    return true;
}

} // namespace ui
