/*
 * Answers questions about the script and applies changes to it, all on the one record shared by
 * script mode's jobs. Language labels from outside are resolved to one of the script's own
 * columns, and that column name keys the trackers. A different script arrives through
 * installScript under a new scriptID, while setScriptText swaps in an edited snapshot and keeps
 * the ID. ScriptRevealUnit works apart from this, turning spoken progress into steps for the
 * display.
 */
#include "internal/ui/script/ScriptRecord.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/ScriptUnitText.h"
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

using speechscript::Tracker;

namespace {

bool labelIn(std::string_view label, const std::vector<std::string>& list)
{
    return std::ranges::any_of(list, [&](const std::string& l) { return l == label || translate::sameLanguage(l, label); });
}

} // namespace

ScriptHostFacts ScriptHostFacts::of(const ScriptHostPort& host)
{
    return ScriptHostFacts { .host = true, .speaker = host.speakerLanguage(), .targets = host.targets(),
        .engine = host.engine(), .displayBlock = host.displayBlock() };
}

// A language with no entry in `shown` counts as unfinished even when its text is empty; advance()
// makes the entries.
bool ScriptRevealUnit::complete() const
{
    if (srcShown < static_cast<int>(source.size()))
        return false;
    return std::ranges::all_of(trans, [&](const auto& kv) {
        auto it = shown.find(kv.first);
        return it != shown.end() && it->second >= static_cast<int>(kv.second.size());
    });
}

std::optional<SpeechScriptReveal> ScriptRevealUnit::advance(double x)
{
    // Progress never runs backwards: a smaller x leaves `frac` where it was.
    frac = std::max(frac, x);
    // The lead goes into `a` only, so it does not pile up over calls: frac 0.5 with lead 0.1
    // reveals up to 0.6, and the next call starts from 0.5 again.
    const double a = frac >= 1 ? 1.0 : std::min(1.0, frac + lead);
    SpeechScriptReveal step { .uid = uid };
    bool grew = false;
    // Only the new runes are sent: with 4 shown and a cut at 9, runes 4 to 8 go out.
    if (const int cut = revealCut(source, a); cut > srcShown) {
        step.sourceMore = core::utf8::fromRunes(std::u32string_view(source).substr(srcShown, cut - srcShown));
        srcShown = cut;
        grew = true;
    }
    for (const auto& [lang, runes] : trans) {
        const int d = revealCut(runes, a);
        int& count = shown[lang];
        if (d > count) {
            count = d;
            step.translations[lang] = core::utf8::fromRunes(std::u32string_view(runes).substr(0, d));
            grew = true;
        }
    }
    if (!grew)
        return std::nullopt;
    return step;
}

std::vector<std::string> ScriptRecord::spokenLangs() const
{
    if (!spoken.empty())
        return spoken;
    if (script)
        return script->Spoken;
    return {};
}

// The first match in Langs order wins, so an exact label further down does not beat an earlier
// column of the same language.
std::string ScriptRecord::scriptLabel(std::string_view label) const
{
    if (!script)
        return {};
    for (const auto& l : script->Langs) {
        if (l == label || translate::sameLanguage(l, label))
            return l;
    }
    return {};
}

// Labels of one language share a tracker, as the key is the resolved column. A null from
// NewTracker is not stored, so the next call tries again.
std::shared_ptr<Tracker> ScriptRecord::trackerFor(std::string_view label)
{
    const std::string col = scriptLabel(label);
    if (col.empty())
        return nullptr;
    if (auto it = trackers.find(col); it != trackers.end())
        return it->second;
    std::shared_ptr<Tracker> t = Tracker::NewTracker(script.get(), col);
    if (t)
        trackers[col] = t;
    return t;
}

std::shared_ptr<Tracker> ScriptRecord::speakerTracker(const ScriptHostFacts& facts)
{
    if (!facts.host)
        return nullptr;
    return trackerFor(facts.speaker);
}

// Goes through trackerFor, so columns without a tracker get one here and hear of these units too.
// With a null `tracker`, no column is skipped.
void ScriptRecord::shownElsewhere(const Tracker* tracker, const std::vector<int>& units)
{
    if (!script)
        return;
    for (const auto& lang : script->Langs) {
        auto t = trackerFor(lang);
        if (!t || t.get() == tracker)
            continue;
        for (int u : units)
            t->ShownElsewhere(u);
    }
}

bool ScriptRecord::sourceWindow(std::string_view label) const
{
    if (!enabled || !script || spokenLangs().size() < 2)
        return false;
    return std::ranges::any_of(windows, [&](const std::string& w) { return translate::sameLanguage(w, label); });
}

std::string ScriptRecord::translation(std::int64_t unit, std::string_view lang) const
{
    if (!script || unit < 0 || unit >= static_cast<std::int64_t>(script->Units.size()))
        return {};
    const auto& u = script->Units[static_cast<std::size_t>(unit)];
    if (const std::string col = scriptLabel(lang); !col.empty()) {
        // A column holding only blanks counts as empty and falls through to the pre-translation.
        const std::string_view text = core::trimSpace(scriptUnitText(u, col));
        if (!text.empty())
            return std::string(text);
    }
    for (const auto& [l, list] : pre) {
        // A list too short for the unit is passed over, but a blank entry in a long enough one
        // ends the search with "".
        if (translate::sameLanguage(l, lang) && unit < static_cast<std::int64_t>(list.size()))
            return std::string(core::trimSpace(list[static_cast<std::size_t>(unit)]));
    }
    return {};
}

std::string ScriptRecord::routedLang(std::string_view current, std::string_view text) const
{
    const std::string cur(core::trimSpace(current));
    if (cur.empty() || !script)
        return cur;
    const std::string detected = textScriptLang(text);
    if (detected.empty() || translate::sameLanguage(detected, cur))
        return cur;
    const std::string key = translate::normalizedLangKey(cur);
    // Latin letters serve many languages, so English is believed only when isOwnScriptLang accepts
    // the current language's key.
    if (detected == "英语" && !isOwnScriptLang(key))
        return cur;
    // Japanese and Cantonese lines can consist of Chinese characters alone, so such a reading does
    // not move them.
    if (detected == "中文" && (key == "ja" || key == "yue"))
        return cur;
    if (labelIn(detected, script->Langs))
        return detected;
    return cur;
}

// Looks forward only from the tracker's position: with 5 units, position 2 and units 2 and 3 done,
// the result is 4. The unit count means nothing is left; without a script it is 0.
int ScriptRecord::nextUnshown(const Tracker& tracker) const
{
    const int count = script ? static_cast<int>(script->Units.size()) : 0;
    int u = std::max(0, tracker.Position());
    while (u < count && tracker.Done(u))
        ++u;
    return std::min(u, count);
}

std::vector<core::Context> ScriptRecord::dropJobs(const core::Context& root)
{
    std::vector<core::Context> out { scriptCtx };
    // Made from root, not from the old context, so cancelling the returned one leaves the next
    // script's work running.
    scriptCtx = root.withCancel();
    preJobs.clear();
    aiJob.reset();
    return out;
}

// Callers set restored edits and pre-translations after this call, since it clears both.
std::vector<core::Context> ScriptRecord::installScript(ScriptPtr next, const core::Context& root)
{
    auto cancel = dropJobs(root);
    restoring = false;
    script = std::move(next);
    // nextID only grows, so current() turns false for a job holding the old ID, and a pending
    // re-read sees that its generation has passed.
    scriptID = ++nextID;
    trackers.clear();
    lastShown = -1;
    resetFollow();
    edits.clear();
    pre.clear();
    preNote.clear();
    preBusy.clear();
    preFailed.clear();
    preStopped.clear();
    stoppedTargets.clear();
    return cancel;
}

void ScriptRecord::rebuildTrackers(const speechscript::Script& grown)
{
    for (auto it = trackers.begin(); it != trackers.end();) {
        std::shared_ptr<Tracker> rebuilt = it->second->Rebuild(&grown);
        if (rebuilt) {
            it->second = std::move(rebuilt);
            ++it;
        } else {
            // erase() returns the following entry; stepping an erased iterator would be invalid.
            it = trackers.erase(it);
        }
    }
}

// Needs a script, a unit within it and the column's exact label, as none is checked or resolved
// here. Both sides are trimmed before comparing, so a change of outer blanks alone returns false
// and records no edit.
bool ScriptRecord::setScriptText(std::int64_t unit, const std::string& lang, std::string_view text)
{
    const std::string trimmed(core::trimSpace(text));
    const auto index = static_cast<std::size_t>(unit);
    if (trimmed == core::trimSpace(scriptUnitText(script->Units[index], lang)))
        return false;
    // A new snapshot under the same identity: a job reading the old one
    // keeps its consistent view, and its result still lands.
    auto copy = std::make_shared<speechscript::Script>(*script);
    copy->Units[index].Text[lang] = trimmed;
    script = copy;
    edits[unit][lang] = trimmed;
    if (auto it = trackers.find(lang); it != trackers.end()) {
        std::shared_ptr<Tracker> rebuilt = it->second->Rebuild(copy.get());
        // A dropped tracker is made again by trackerFor from the new snapshot, already in place by
        // now.
        if (rebuilt)
            it->second = std::move(rebuilt);
        else
            trackers.erase(it);
    }
    return true;
}

// Units count from 0, so -1 stands for none pushed. lastShown is left alone; installScript resets
// it itself.
void ScriptRecord::resetFollow()
{
    lastPushed = -1;
    lastPushedAt.reset();
    lostSincePush = false;
}

} // namespace ui
