/*
 * Decides what one recognised text means for the script being followed. recognize() measures the
 * text, matches it through a tracker, drops what looks like the engine repeating itself, then
 * picks the units to push and settles whether the text is still wanted live or for translation.
 * The steps share one FollowStep and the record, and their order matters: echoes are sorted out
 * and units selected before a final is applied to the tracker. interimText() and matchFinal() run
 * the pass under the record's lock and show its pushes only after releasing it.
 */
#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/ScriptFollow.h"

namespace ui {

using speechscript::TrackMatch;
using speechscript::Tracker;
using namespace std::chrono_literals;

namespace {

double seconds(core::Duration d) { return std::chrono::duration<double>(d).count(); }

// The overlap a match needs with a unit before that unit counts as reached.
int scriptPushRunes(std::string_view lang, std::string_view text)
{
    const std::string key = translate::normalizedLangKey(lang);
    // recognize() tells CJK text by comparing this result with 6, so a new value here must be
    // changed there too.
    if (key == "zh" || key == "ja" || key == "ko" || key == "yue" || core::mostlyCJK(text))
        return 6;
    return 20;
}

bool hasHanOrKana(std::string_view text)
{
    return std::ranges::any_of(core::utf8::runes(text), core::isHanOrKana);
}

std::vector<std::string> unitList(const std::vector<int>& units)
{
    std::vector<std::string> out;
    out.reserve(units.size());
    for (int u : units)
        out.push_back(std::to_string(u));
    return out;
}

} // namespace

bool ScriptFollower::looksLikeEcho(const ScriptRecord& r, std::string_view engine, const Tracker& tracker,
    const TrackMatch& m, std::string_view text, int n) const
{
    if (engine != "qwen")
        return false;
    const int k = core::mostlyCJK(text) ? 1 : 4;
    if (n > 90 * k)
        return true;
    // Too much text too soon after the last final: 40 CJK runes after 2 s make 20 a second, over
    // the limit of 12, while after 4 s they make 10 and pass.
    if (r.lastFinal && n > 30 * k) {
        const double secs = seconds(m_core.services().clock->now() - *r.lastFinal);
        if (secs > 0 && n / secs > 12.0 * k)
            return true;
    }
    // A long match that starts well behind the cursor reads as a repeat: with 40 CJK runes and the
    // cursor at 200, a start below 185 counts.
    return m.ok && n >= 40 * k && tracker.Cursor() - 15 * k > m.start;
}

// Marks that speech may have been lost, which lets completeSelection() fill in a skipped unit. For
// qwen it also opens a window of 3 s in which echoDrop() drops each result; another echo starts
// the window anew.
void ScriptFollower::noteEcho(ScriptRecord& r, std::string_view engine)
{
    r.lostSincePush = true;
    if (engine == "qwen")
        r.echoUntil = m_core.services().clock->now() + 3s;
}

// Judges how fast the interims of one utterance grow. Once set, the record's flag stays until
// recognize() clears it on a final, so later interims count as a burst even if growth slows.
bool ScriptFollower::interimBurst(ScriptRecord& r, std::string_view engine, int n, bool cjk)
{
    const core::TimePoint now = m_core.services().clock->now();
    if (r.interimHist.empty())
        r.interimHist.push_back({ now, n });
    const ScriptRecord::InterimSample first = r.interimHist.front();
    // The first sample is kept whatever its age, as the base for the total growth; the others go
    // once older than 500 ms.
    std::vector<ScriptRecord::InterimSample> kept { first };
    for (std::size_t i = 1; i < r.interimHist.size(); ++i) {
        if (r.interimHist[i].at >= now - 500ms)
            kept.push_back(r.interimHist[i]);
    }
    int recent = 0;
    for (const auto& s : kept) {
        if (s.at >= now - 500ms) {
            recent = n - s.runes;
            break;
        }
    }
    kept.push_back({ now, n });
    r.interimHist = std::move(kept);
    const int grew = n - first.runes;
    const double elapsed = seconds(now - first.at);
    // The floor of 0.3 s keeps two interims in quick succession from giving a huge rate or a
    // division by zero: 18 CJK runes gained in 0.1 s count as 60 a second, still a burst.
    const double rate = grew / std::max(elapsed, 0.3);
    const bool burst = cjk ? (grew >= 15 && rate > 30) || recent >= 25 : (grew >= 45 && rate > 100) || recent >= 90;
    if (burst) {
        if (!r.interimBurst)
            r.logf("speech_script_interim_burst runes=%d grew=%d in=%.2fs recent=%d", n, grew, elapsed, recent);
        r.interimBurst = true;
        noteEcho(r, engine);
    }
    return r.interimBurst;
}

// How much of the unit is reached, from 0 to 1. A match ending inside the unit gives the part
// before its end: a unit from 100 to 140 and a match ending at 120 give 0.5. Without a match the
// text's length is set against the unit's.
double ScriptFollower::pushFrac(const Tracker& tracker, const TrackMatch& m, int unit, int n)
{
    const auto [start, end] = tracker.UnitRange(unit);
    const int len = end - start;
    if (len <= 0)
        return 1;
    if (!m.ok)
        return std::min(1.0, static_cast<double>(n) / len);
    const auto [first, last] = tracker.Units(m);
    if (first >= 0 && first <= unit && unit <= last && end > m.end)
        return std::max(0.0, static_cast<double>(m.end - start) / len);
    return 1;
}

bool ScriptFollower::offScriptLongEnough(std::string_view engine, std::string_view text, int n)
{
    if (engine != "azure")
        return true;
    return hasHanOrKana(text) ? n >= 4 : n >= 12;
}

bool ScriptFollower::echoDrop(ScriptRecord& r, const FollowStep& st, std::string_view text)
{
    const speechscript::Tracker& tracker = *st.tracker;
    const std::string& engine = st.facts->engine;
    if (looksLikeEcho(r, engine, tracker, st.m, text, st.n)) {
        if (st.final) {
            r.lastFinal = st.now;
            r.logf("speech_script_echo_drop runes=%d start=%d cursor=%d", st.n, st.m.start, tracker.Cursor());
        }
        noteEcho(r, engine);
        return true;
    }
    if (r.echoUntil && st.now < *r.echoUntil) {
        if (st.final) {
            r.lastFinal = st.now;
            r.logf("speech_script_echo_cooldown_drop runes=%d", st.n);
        }
        return true;
    }
    return false;
}

// Whether the result is a burst of echo; a final burst is dropped (true in
// `drop`).
bool ScriptFollower::followBurst(ScriptRecord& r, const FollowStep& st, bool burst, bool& drop)
{
    const speechscript::Tracker& tracker = *st.tracker;
    const std::string& engine = st.facts->engine;
    if (!st.final)
        return engine == "qwen" ? interimBurst(r, engine, st.n, st.cjk) : false;
    // A final whose interims showed no burst still counts as one when its match spans three or
    // more units not yet done, such as units 4 to 7 with only 4 done.
    if (!burst && engine == "qwen" && st.m.ok) {
        const auto [first, last] = tracker.Units(st.m);
        int open = 0;
        for (int i = first; first >= 0 && i <= last; ++i)
            open += !tracker.Done(i);
        burst = open >= 3;
    }
    if (burst) {
        r.logf("speech_script_echo_drop runes=%d start=%d cursor=%d burst=true", st.n, st.m.start, tracker.Cursor());
        noteEcho(r, engine);
        r.lastFinal = st.now;
        drop = true;
    }
    return burst;
}

// The units the result shows: those its match covers enough, or the one it
// is near; fills in `st.near`, `st.nearScore` and `st.hideLive`.
std::vector<int> ScriptFollower::selectUnits(FollowStep& st, std::string_view text)
{
    const speechscript::Tracker& tracker = *st.tracker;
    const speechscript::TrackMatch& m = st.m;
    const int frontier = st.frontier;
    std::vector<int> selected;
    // A unit shorter than st.t must be covered whole: length 4 needs an overlap of 4 where st.t is
    // 6, length 30 needs 6.
    const auto overlapEnough = [&](int i) {
        const auto [a, b] = tracker.UnitRange(i);
        const int overlap = std::min(b, m.end) - std::max(a, m.start);
        return overlap > 0 && overlap >= std::min(b - a, st.t);
    };
    if (m.ok && !m.allShown) {
        const auto [first, last] = tracker.Units(m);
        if (first >= 0 && st.final) {
            for (int i = first; i <= last; ++i) {
                if (!tracker.Done(i) && overlapEnough(i))
                    selected.push_back(i);
            }
        } else if (first >= 0 && first <= frontier && frontier <= last && overlapEnough(frontier)) {
            selected.push_back(frontier);
        }
    } else if (!m.ok) {
        std::tie(st.near, st.nearScore) = tracker.NearUnit(text);
        const int near = st.near;
        const double nearScore = st.nearScore;
        const double base = st.cjk ? 0.45 : 0.55;
        // Kept off the live display even when the score is too low for an interim to push;
        // unmatchedVerdict() reads this.
        if (!st.final && near == frontier && nearScore >= base)
            st.hideLive = true;
        // At the frontier a CJK final needs 0.45 and an interim, which may still change, 0.70. A
        // final may also land one or two units past the frontier, from 0.7 on.
        if (!st.isShort && near >= 0 && near < st.units && !tracker.Done(near)) {
            if ((st.final ? nearScore >= base : nearScore >= base + 0.25) && near == frontier)
                selected.push_back(frontier);
            else if (st.final && nearScore >= 0.7 && frontier < near && near <= frontier + 2)
                selected.push_back(near);
        }
    }
    return selected;
}

// A final applies its match; the units it completed are shown too, and a
// unit lost between two pushes is filled in.
std::vector<int> ScriptFollower::completeSelection(ScriptRecord& r, const FollowStep& st, std::vector<int>& selected)
{
    speechscript::Tracker& tracker = *st.tracker;
    std::vector<int> completed;
    if (st.final) {
        r.lastFinal = st.now;
        // Applied after selectUnits(), which skips units already done. Units this final completes
        // without being selected are added, so they are still shown.
        completed = tracker.Apply(st.m);
        for (int u : completed) {
            if (std::ranges::find(selected, u) == selected.end())
                selected.push_back(u);
        }
        // isSwitchFragment() counts its 7 s from here, so a final that touched no unit must not
        // move it.
        if (st.m.ok || !selected.empty())
            r.lastScriptFinal = r.lastFinal;
    }
    std::ranges::sort(selected);

    if (!selected.empty()) {
        const int f = selected.front();
        // With unit 4 pushed last and 6 now first, 5 is put in front if it is not done and an echo
        // was noted since. The bound of 2 rules out a last push below unit 0.
        if (f >= 2 && f == r.lastPushed + 2 && !tracker.Done(f - 1) && r.lostSincePush) {
            r.logf("speech_script_fill_lost unit=%d", f - 1);
            selected.insert(selected.begin(), f - 1);
        }
    }
    return completed;
}

// What becomes of the recognised text when no unit was pushed for it.
ScriptFollower::FollowPass ScriptFollower::unmatchedVerdict(ScriptRecord& r, const FollowStep& st,
    std::string_view text, std::int64_t revealing)
{
    const FollowPass drop { {}, false, true };
    const speechscript::Tracker& tracker = *st.tracker;
    const int near = st.near;
    const double nearScore = st.nearScore;
    const int n = st.n;
    const bool leftover = st.cjk && near >= 0 && near == r.lastPushed && r.lastPushedAt
        && st.now - *r.lastPushedAt < 25s && nearScore >= 0.35;
    const bool following = revealing >= 0 && near == revealing && nearScore >= (st.cjk ? 0.45 : 0.6);
    const bool nearShown = nearScore >= 0.6 && near >= 0 && (tracker.Done(near) || nearScore >= 0.75);
    const bool frontierFragment = st.final && st.isShort && near >= 0 && near == st.frontier && !tracker.Done(near)
        && nearScore >= (st.cjk ? 0.5 : 0.7);
    if (following || nearShown || r.strict)
        return drop;
    if (frontierFragment) {
        r.logf("speech_script_frontier_fragment unit=%d near=%.2f runes=%d", near, nearScore, n);
        return drop;
    }
    if (leftover) {
        if (st.final)
            r.logf("speech_script_leftover unit=%d near=%.2f runes=%d", near, nearScore, n);
        return drop;
    }
    // An interim that fits nothing is shown live unless it is short or near the frontier. The
    // checks below are for finals, where keep sends the text on to translation.
    if (!st.final)
        return { {}, !st.isShort && !st.hideLive, true };
    if (!offScriptLongEnough(st.facts->engine, text, n))
        return drop;
    if (isSwitchFragment(r, st.facts->engine, text)) {
        r.logf("speech_script_switch_fragment lang=%q runes=%d", st.lang, n);
        return drop;
    }
    r.logf("speech_script_offscript lang=%q runes=%d", st.lang, n);
    return { {}, true, true };
}

ScriptFollower::FollowPass ScriptFollower::pushSelected(ScriptRecord& r, const FollowStep& st,
    const std::vector<int>& selected, std::vector<int>& pushed)
{
    const speechscript::Tracker& tracker = *st.tracker;
    FollowPass pass;
    for (int u : selected) {
        // A unit that yields no push leaves lastPushed and the lost mark alone, so the next pass
        // still compares with the last unit really pushed.
        auto push = m_pushes.makePush(r, *st.facts, u, false, tracker.Lang());
        if (!push)
            continue;
        push->frac = pushFrac(tracker, st.m, u, st.n);
        pass.pushes.push_back(std::move(*push));
        pushed.push_back(u);
        r.lastPushed = u;
        r.lastPushedAt = st.now;
        r.lostSincePush = false;
    }
    return pass;
}

// Runs one pass over the record, whose lock the caller holds. `idle` means script mode has no say
// and the result goes its usual way; `drop` means script mode takes the result and pushes nothing.
ScriptFollower::FollowPass ScriptFollower::recognize(ScriptRecord& r, const ScriptHostFacts& facts,
    std::string_view langIn, std::string_view text, bool final)
{
    const FollowPass idle { {}, true, false };
    const FollowPass drop { {}, false, true };
    if (r.closed || !r.enabled || !r.script || !facts.host)
        return idle;
    if (facts.displayBlocked())
        return idle;
    FollowStep st;
    st.facts = &facts;
    st.tracker = r.speakerTracker(facts);
    if (!st.tracker)
        return idle;

    const std::string& speaker = facts.speaker;
    st.lang = r.routedLang(langIn, text);
    if (!st.lang.empty() && !translate::sameLanguage(st.lang, speaker)) {
        if (auto routed = r.trackerFor(st.lang))
            st.tracker = std::move(routed);
    }

    st.n = speechscript::NormLen(text);
    if (st.n == 0)
        return drop;
    st.final = final;
    st.t = scriptPushRunes(st.lang, text);
    st.cjk = st.t == 6;
    st.isShort = st.cjk ? st.n < 10 : st.n < 36;
    st.m = st.tracker->Match(text);
    st.now = m_core.services().clock->now();
    st.units = static_cast<int>(r.script->Units.size());
    speechscript::Tracker& tracker = *st.tracker;

    // Copied before a final resets it, because followBurst() needs to know whether the interims
    // burst. The reset comes before the echo checks, so a final dropped there still leaves an
    // empty history for the next utterance.
    bool burst = r.interimBurst;
    if (final) {
        r.interimHist.clear();
        r.interimBurst = false;
    }
    if (echoDrop(r, st, text))
        return drop;

    st.frontier = r.nextUnshown(tracker);
    bool dropBurst = false;
    burst = followBurst(r, st, burst, dropBurst);
    if (dropBurst)
        return drop;

    // A burst that gets this far is an interim, since a final one was dropped above; nothing is
    // selected and no match is applied.
    std::vector<int> selected = burst ? std::vector<int> {} : selectUnits(st, text);
    const std::vector<int> completed = completeSelection(r, st, selected);

    std::vector<int> pushed;
    FollowPass pass = pushSelected(r, st, selected, pushed);

    const std::int64_t revealing = pass.pushes.empty() && r.active ? r.active->unit : -1;
    m_pushes.followProgress(r, tracker, st.m, text, completed);

    if (final || !pass.pushes.empty()) {
        const bool following = pass.pushes.empty() && revealing >= 0 && st.near == revealing
            && st.nearScore >= (st.cjk ? 0.45 : 0.6);
        r.logf("speech_script_recognized lang=%q final=%t ok=%t all_shown=%t score=%.2f near=%.2f near_unit=%d "
             "frontier=%d runes=%d pushed=%v following=%t",
            st.lang, final, st.m.ok, st.m.allShown, st.m.score, st.nearScore, st.near, st.frontier, st.n,
            unitList(pushed), following);
    }
    if (st.m.ok || !pass.pushes.empty() || burst) {
        pass.keep = false;
        pass.handled = true;
        return pass;
    }
    return unmatchedVerdict(r, st, text, revealing);
}

ScriptFollower::ScriptFollower(ScriptCore& core, ScriptPushes& pushes)
    : m_core(core)
    , m_pushes(pushes)
{
}

// ---- the recognition side's calls ----

std::pair<std::string, bool> ScriptFollower::interimText(std::string_view text, std::string_view lang)
{
    // Following takes results off the live road only where its pushes can
    // be shown: without a display for them the speaker's words would vanish.
    if (!m_core.host())
        return { std::string(text), true };
    FollowPass pass;
    {
        const ScriptHostFacts facts = m_core.facts();
        auto held = m_core.hold();
        pass = recognize(*held, facts, lang, text, false);
    }
    m_pushes.flushReveals();
    m_pushes.showPushes(pass.pushes);
    return { std::string(text), pass.handled ? pass.keep : true };
}

std::pair<TrackMatch, bool> ScriptFollower::matchFinal(std::string_view text, std::string_view lang)
{
    if (!m_core.host())
        return { TrackMatch {}, false };
    FollowPass pass;
    {
        const ScriptHostFacts facts = m_core.facts();
        auto held = m_core.hold();
        pass = recognize(*held, facts, lang, text, true);
    }
    m_pushes.flushReveals();
    m_pushes.showPushes(pass.pushes);
    // The match returned is always empty; the flag carries the answer. It is also true for a
    // dropped echo, which is then not translated either.
    return { TrackMatch {}, pass.handled && !pass.keep };
}

bool ScriptFollower::isSwitchFragment(const ScriptRecord& r, std::string_view engine,
    std::string_view text) const
{
    if (engine != "azure")
        return false;
    if (!r.lastScriptFinal || m_core.services().clock->now() - *r.lastScriptFinal > std::chrono::seconds(7))
        return false;
    const int n = speechscript::NormLen(text);
    return core::mostlyCJK(text) ? n < 8 : n < 32;
}

bool ScriptFollower::switchFragment(std::string_view text) const
{
    const std::string engine = m_core.ask([](const ScriptHostPort& host) { return host.engine(); });
    // The engine is asked before the lock is taken. The temporary hold lasts to the end of the
    // statement, so the record stays locked through the check.
    return isSwitchFragment(*m_core.hold(), engine, text);
}

} // namespace ui
