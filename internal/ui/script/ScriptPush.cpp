// Script units on the audience display: a push makes a unit a new cue with
// the script's own translations; a unit pushed before the speaker finished
// it is revealed a little ahead of the speaker, and in full when the speaker
// moves on or goes quiet.
#include <algorithm>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/textfix/TextClasses.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/ScriptUnitText.h"
#include "internal/ui/script/ScriptPush.h"

namespace ui {

using speechscript::TrackMatch;
using speechscript::Tracker;
using namespace std::chrono_literals;

namespace {

// Turns script units into cues on the audience display and uncovers a partly spoken unit step by
// step. makePush builds the texts and marks the unit shown, and showPushes sends the cue and keeps
// an unfinished unit as the record's active one. followProgress, the idle timer or the next push
// then advance that unit, leaving steps in revealQueue that flushReveals delivers to the host.
// Methods taking a ScriptRecord work under their caller's hold; host calls that change the display
// are made after it is released.
bool keptRune(char32_t r) { return core::isLetter(r) || core::isDecimalDigit(r) || core::isMark(r); }

} // namespace

// ---- the pure parts ----

int revealCut(std::u32string_view runes, double fraction)
{
    // Lengths and cuts are counted in code points, so a cut cannot split a UTF-8 sequence.
    const int len = static_cast<int>(runes.size());
    if (fraction >= 1 || len == 0)
        return len;
    const double f = std::max(0.0, fraction);
    int kept = 0;
    for (char32_t r : runes)
        kept += keptRune(r);
    int cut = 0;
    if (kept == 0) {
        cut = static_cast<int>(std::ceil(f * len));
    } else {
        // The fraction applies to letters, digits and marks, while spaces and punctuation are
        // passed over uncounted. For "hello world" at 0.3 there are 10 such runes, k is 3 and cut
        // stops at 3.
        const int k = static_cast<int>(std::ceil(kept * f));
        int seen = 0;
        while (cut < len && seen < k) {
            seen += keptRune(runes[cut]);
            ++cut;
        }
    }
    if (cut >= len)
        return len;
    const bool cjk = core::mostlyCJK(core::utf8::fromRunes(runes));
    // Looks ahead for a natural end, 3 runes in CJK text and 15 elsewhere. From cut 3 in "hello
    // world" the space at 5 is found and "hello" is shown; punctuation would be included in the
    // cut.
    const int reach = std::min(len, cut + (cjk ? 3 : 15));
    for (int j = cut; j < reach; ++j) {
        if (core::isSpace(runes[j]))
            return j;
        if (core::isPunct(runes[j]))
            return j + 1;
    }
    if (cjk)
        return cut;
    // With no break ahead, the cut falls back to the start of the current word. At 0.7 "hello
    // world" gives cut 8, no break follows, and the space at 5 makes the result 6, so "wor" is not
    // shown.
    for (int j = cut - 1; j >= 0; --j) {
        if (core::isSpace(runes[j]))
            return j + 1;
    }
    return cut;
}

double followLeadFor(std::string_view source)
{
    const int m = speechscript::NormLen(source);
    if (m == 0)
        return 0.2;
    return std::min(0.2, (core::mostlyCJK(source) ? 6.0 : 18.0) / m);
}

std::string withScriptSourceSpace(std::string_view previous, std::string_view text)
{
    if (previous.empty() || text.empty())
        return std::string(text);
    const std::u32string prev = core::utf8::runes(previous);
    // Four bytes hold any single UTF-8 code point, and just the first rune is used, so a later
    // character cut in half does not matter.
    const std::u32string next = core::utf8::runes(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    if (prev.empty() || next.empty())
        return std::string(text);
    const char32_t last = prev.back(), first = next.front();
    static const std::u32string closers = U".,;:!?…\"'”’»)]}؟،؛۔।॥";
    // The pieces of one revealed CJK sentence join without a gap, although
    // recognised chunks of those scripts are spaced.
    if (textfix::isCJKScriptRune(last) && textfix::isCJKScriptRune(first))
        return std::string(text);
    // The second test covers closing punctuation before a non-CJK letter: "done." followed by
    // "Next" becomes " Next".
    if (textfix::needsRecognizedChunkSpace(last, first)
        || (closers.find(last) != std::u32string::npos && core::isLetter(first) && !textfix::isCJKScriptRune(first)))
        return " " + std::string(text);
    return std::string(text);
}

// ---- pushes ----

core::Result<SpeechScriptPush> ScriptPushes::makePush(ScriptRecord& r, const ScriptHostFacts& facts,
    std::int64_t unit, bool operatorPush, std::string_view lang)
{
    // Both refusals come before anything is marked, so a failed push leaves the trackers as they
    // were.
    if (!r.script || unit < 0 || unit >= static_cast<std::int64_t>(r.script->Units.size()))
        return std::unexpected(core::Error("没有这一段"));
    auto tracker = r.speakerTracker(facts);
    if (!tracker) {
        return std::unexpected(
            core::Error(core::sprintf("讲稿里没有当前识别语言（%s）这一列，请先切换识别语言", facts.speaker)));
    }
    const auto& u = r.script->Units[static_cast<std::size_t>(unit)];
    const auto spoken = r.spokenLangs();
    std::string srcLang = tracker->Lang();
    // An automatic push may show the language actually heard, provided the script is enabled, has
    // several spoken languages and has text for this unit in that column. An operator's push
    // starts from the tracker's language.
    if (!operatorPush && !lang.empty() && r.enabled && spoken.size() > 1) {
        if (const std::string col = r.scriptLabel(lang); !col.empty() && !core::blank(scriptUnitText(u, col)))
            srcLang = col;
    }
    std::string text = scriptUnitText(u, srcLang);
    // If the chosen column is blank, the first column with text wins, spoken languages before the
    // rest. srcLang moves along with the text because the sentence end added below depends on it.
    if (core::blank(text)) {
        std::vector<std::string> order = spoken;
        order.insert(order.end(), r.script->Langs.begin(), r.script->Langs.end());
        for (const auto& l : order) {
            const std::string col = r.scriptLabel(l);
            if (!col.empty() && !core::blank(scriptUnitText(u, col))) {
                srcLang = col;
                text = scriptUnitText(u, col);
                break;
            }
        }
    }
    SpeechScriptPush push { .unit = unit, .source = speechscript::WithSentenceEnd(text, srcLang) };
    if (facts.host) {
        for (const auto& target : facts.targets) {
            // A target in the speaker's own language would repeat the source, so it is skipped
            // unless the record has a source window for it.
            if (translate::sameLanguage(target, facts.speaker) && !r.sourceWindow(target))
                continue;
            if (std::string t = r.translation(unit, target); !t.empty())
                push.translations[target] = std::move(t);
        }
    }
    // A full reveal is the default; showPushes reveals progressively when it receives a smaller
    // fraction and followSpeech is on.
    push.frac = 1;
    const int u32 = static_cast<int>(unit);
    if (operatorPush) {
        tracker->MarkShown(u32);
        r.shownElsewhere(tracker.get(), { u32 });
    } else {
        r.shownElsewhere(nullptr, { u32 });
    }
    return push;
}

void ScriptPushes::showPushes(const std::vector<SpeechScriptPush>& pushes)
{
    if (pushes.empty())
        return;
    for (const auto& p : pushes) {
        std::string source;
        std::map<std::string, std::string> translations;
        ScriptRevealUnit unit;
        bool progressive = false;
        {
            auto held = m_core.hold();
            ScriptRecord& r = *held;
            if (r.closed)
                return;
            // Completes the unit still being revealed and queues its remainder, which flushReveals
            // sends below before this push creates its cue.
            finishActive(r);
            const std::int64_t previous = r.lastShown;
            r.lastShown = p.unit;
            unit.unit = p.unit;
            unit.source = core::utf8::runes(p.source);
            for (const auto& [lang, text] : p.translations)
                unit.trans[lang] = core::utf8::runes(text);
            unit.lead = followLeadFor(p.source);
            progressive = r.followSpeech && p.frac < 1;
            if (progressive) {
                // A translation that repeats the line before it is that line
                // again, shown once: revealed bit by bit it would stand below
                // it as a second, growing line until it was whole.
                for (const auto& [lang, text] : p.translations) {
                    // Counting the repeated translation as wholly shown puts it into the new cue
                    // at once.
                    if (previous >= 0 && r.translation(previous, lang) == text)
                        unit.shown[lang] = static_cast<int>(unit.trans[lang].size());
                }
                // The step returned here is not queued, since the text it uncovers goes out with
                // the new cue itself.
                unit.advance(p.frac);
                source = core::utf8::fromRunes(std::u32string_view(unit.source).substr(0, unit.srcShown));
                for (const auto& [lang, count] : unit.shown) {
                    // A translation with nothing uncovered yet is left out of the cue instead of
                    // being sent empty.
                    if (count > 0)
                        translations[lang] = core::utf8::fromRunes(std::u32string_view(unit.trans[lang]).substr(0, count));
                }
            } else {
                source = p.source;
                translations = p.translations;
            }
        }
        // The previous unit's last step reaches the display before the new cue.
        flushReveals();
        if (!m_core.host())
            continue;
        const std::uint64_t uid = m_core.host()->pushUnit(source, translations);
        // The cue id exists only after pushUnit, so the unit becomes active afterwards. A unit
        // already complete needs no following and no timer.
        if (progressive && !unit.complete()) {
            unit.uid = uid;
            auto held = m_core.hold();
            held->active = std::move(unit);
            scheduleFollowIdle(*held);
        }
    }
    if (m_pretranslator.missing())
        m_pretranslator.ensure(true);
    m_core.changed(false);
}

ScriptPushes::ScriptPushes(ScriptCore& core, ScriptPretranslator& pretranslator)
    : m_core(core)
    , m_pretranslator(pretranslator)
{
}

core::Result<> ScriptPushes::push(std::int64_t unit)
{
    const ScriptHostFacts facts = m_core.facts();
    // Checked before makePush, which would otherwise mark as shown a unit that never reached the
    // display.
    if (facts.displayBlocked())
        return std::unexpected(core::Error(facts.displayBlock));
    SpeechScriptPush push;
    {
        auto held = m_core.hold();
        auto made = makePush(*held, facts, unit, true, {});
        if (!made)
            return std::unexpected(made.error());
        push = std::move(*made);
    }
    showPushes({ push });
    return {};
}

// Without a script or a tracker next stays -1, and push refuses it through the range check in
// makePush. A value equal to the unit count means none is left to show.
core::Result<> ScriptPushes::pushNext()
{
    std::int64_t next = -1;
    {
        const ScriptHostFacts facts = m_core.facts();
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        auto tracker = r.speakerTracker(facts);
        if (tracker && r.script) {
            next = r.nextUnshown(*tracker);
            if (next == static_cast<std::int64_t>(r.script->Units.size()))
                return std::unexpected(core::Error("讲稿已经全部显示完了"));
        }
    }
    return push(next);
}

std::int64_t ScriptPushes::position() const
{
    const ScriptHostFacts facts = m_core.facts();
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    auto tracker = r.speakerTracker(facts);
    return tracker ? tracker->Position() : -1;
}

bool ScriptPushes::done(std::int64_t unit) const
{
    const ScriptHostFacts facts = m_core.facts();
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    auto tracker = r.speakerTracker(facts);
    // The range test comes before the cast, so a 64-bit unit number cannot wrap into another
    // unit's index.
    return tracker && unit >= 0 && unit <= INT32_MAX && tracker->Done(static_cast<int>(unit));
}

void ScriptPushes::setPosition(std::int64_t unit)
{
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (r.script && unit >= 0 && unit <= INT32_MAX) {
            // The trackers of all script languages move together, so the place is kept when the
            // speaker changes language.
            for (const auto& lang : r.script->Langs) {
                if (auto t = r.trackerFor(lang))
                    t->SetPosition(static_cast<int>(unit));
            }
        }
    }
    m_core.changed(false);
}

void ScriptPushes::setFollowSpeech(bool on)
{
    m_core.hold()->followSpeech = on;
}

// ---- reveals ----

void ScriptPushes::followProgress(ScriptRecord& r, const Tracker& tracker, const TrackMatch& m, std::string_view text,
    const std::vector<int>& completed)
{
    if (!r.active)
        return;
    ScriptRevealUnit& a = *r.active;
    const int unit = static_cast<int>(a.unit);
    double p = -1;
    if (std::ranges::find(completed, unit) != completed.end()) {
        p = 1;
    } else if (m.ok) {
        const auto [first, last] = tracker.Units(m);
        if (first < 0) {
            // A match reaching beyond the active unit means the speaker has moved on, so the unit
            // is completed. A match ending before it leaves p at -1.
            p = -1;
        } else if (first > unit || last > unit) {
            p = 1;
        } else if (last == unit) {
            const auto [s, e] = tracker.UnitRange(unit);
            // The matched end is placed within the unit's range: for a range from 100 to 140 and a
            // match ending at 130 the result is 0.75. The end is clamped to the range, and an
            // empty range gives no estimate.
            p = e > s ? static_cast<double>(std::min(e, m.end) - s) / (e - s) : -1;
        }
    } else if (auto [ok, v] = tracker.UnitProgress(text, unit, a.frac); ok) {
        p = v;
    }
    if (p < 0)
        return;
    if (auto step = a.advance(p))
        r.revealQueue.push_back(std::move(*step));
    // A complete unit is dropped, which also makes its pending timer stale; otherwise the quiet
    // period starts over.
    if (a.complete())
        r.active.reset();
    else
        scheduleFollowIdle(r);
}

void ScriptPushes::finishActive(ScriptRecord& r)
{
    if (!r.active)
        return;
    if (auto step = r.active->advance(1))
        r.revealQueue.push_back(std::move(*step));
    r.active.reset();
}

void ScriptPushes::scheduleFollowIdle(ScriptRecord& r)
{
    if (!r.active || !m_core.host() || r.closed)
        return;
    // Each scheduling takes a new generation, so just the latest timer can still finish the unit.
    const std::int64_t gen = ++r.revealGen;
    r.active->gen = gen;
    // At frac 0.5 the unit waits 15 seconds for more speech, at 0.8 only 4.
    const core::Duration wait = r.active->frac < 0.7 ? core::Duration(15s) : core::Duration(4s);
    // Earlier timers stay armed; the generation makes them harmless.
    m_core.services().clock->after(wait, [this, owner = m_core.owner(), gen] {
        if (auto alive = owner.lock())
            followIdleFired(gen);
    });
}

void ScriptPushes::followIdleFired(std::int64_t gen)
{
    {
        auto held = m_core.hold();
        if (held->closed || !held->active || held->active->gen != gen)
            return;
    }
    m_core.host()->post("speech_script_follow_idle", [this, owner = m_core.owner(), gen] {
        auto alive = owner.lock();
        if (!alive)
            return;
        {
            auto held = m_core.hold();
            if (held->closed)
                return;
            // Compared again because progress or another push may have replaced the generation
            // between the timer firing and this task running.
            if (held->active && held->active->gen == gen)
                finishActive(*held);
        }
        flushReveals();
    });
}

void ScriptPushes::flushReveals()
{
    std::vector<SpeechScriptReveal> steps;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // Swapping under the hold hands each step to one caller, so two flushes cannot send the
        // same step twice.
        steps.swap(r.revealQueue);
        // Nothing queued and nothing being revealed: nothing to show or stop,
        // and the host need not be asked.
        if (r.closed || (steps.empty() && !r.active))
            return;
    }
    if (m_core.ask([](const ScriptHostPort& host) { return !host.displayBlock().empty(); })) {
        // Nothing may be projected: the unit is not shown any further.
        m_core.hold()->active.reset();
        return;
    }
    if (!m_core.host())
        return;
    for (const auto& step : steps) {
        if (!step.sourceMore.empty())
            m_core.host()->appendSource(step.sourceMore);
        // Each step carries the id of its own cue, so a late translation step still goes to the
        // unit it came from.
        for (const auto& [lang, text] : step.translations)
            m_core.host()->applyOverride(lang, step.uid, text, false);
    }
}

} // namespace ui
