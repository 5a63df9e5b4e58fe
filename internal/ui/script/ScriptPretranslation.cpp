// Target languages the script does not cover, translated ahead of the talk,
// and the operator's edits of unit texts. Script text always wins: a
// pre-translation only fills what the script's own column leaves blank.
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Trimmed.h"
#include "internal/speechscript/Pretranslate.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/ScriptUnitText.h"
#include "internal/ui/script/ScriptPretranslation.h"

namespace ui {

namespace {

// Finds the target languages whose script columns are missing or have gaps, has a model fill them,
// and records the operator's text edits. ensure claims each such language in the shared record and
// posts one run per language; run calls the model without holding the record, and finish judges
// the result and files it under pre, preNote, preFailed or preStopped. Those maps steer the next
// ensure, while note and progress report from them. Jobs carry the script id they started with, so
// results for a replaced script are dropped. Saving and change notices come after the hold on the
// record has ended.
bool scriptHasGaps(const ScriptRecord& r, std::string_view lang)
{
    if (!r.script || r.script->Langs.empty())
        return false;
    const std::string& first = r.script->Langs.front();
    const std::string l(lang);
    for (const auto& u : r.script->Units) {
        // A unit blank in the first column has nothing to translate, so it is no gap. One with
        // text there and none in the asked column is enough to report the whole language.
        if (!core::blank(scriptUnitText(u, first)) && core::blank(scriptUnitText(u, l)))
            return true;
    }
    return false;
}

// The host's targets the script does not fully cover.
std::vector<std::string> pretranslateTargets(const ScriptRecord& r, const std::vector<std::string>& targets)
{
    if (!r.script)
        return {};
    std::vector<std::string> out;
    for (const auto& t : targets) {
        const std::string col = r.scriptLabel(t);
        // An empty label means the script has no column for this target, so every unit needs a
        // translation; a column with a single hole qualifies the target as well.
        if (col.empty() || scriptHasGaps(r, col))
            out.push_back(t);
    }
    return out;
}

// Completeness is judged by list length, not by content. A list of 40 entries is complete for 40
// units even if some are blank, and stops being so once the script grows to 45, which makes ensure
// run the language again.
bool preComplete(const ScriptRecord& r, const std::string& lang)
{
    auto it = r.pre.find(lang);
    return r.script && it != r.pre.end() && it->second.size() == r.script->Units.size();
}

// Applies the same skips as the loop in ensure, so a true result means ensure would find work if
// the script is enabled and open. With afterPush a failed language does not count, or each push
// would start it again.
bool pretranslationsMissing(const ScriptRecord& r, const std::vector<std::string>& targets, bool afterPush)
{
    for (const auto& t : pretranslateTargets(r, targets)) {
        if (preComplete(r, t) || r.preBusy.contains(t) || r.preStopped.contains(t))
            continue;
        if (afterPush && r.preFailed.contains(t))
            continue;
        return true;
    }
    return false;
}

} // namespace

bool ScriptPretranslator::missing() const
{
    // The targets are fetched before the record is held, an order that langs, note, ensure, finish
    // and retry keep too.
    const auto targets = m_core.targets();
    return pretranslationsMissing(*m_core.hold(), targets, true);
}

std::vector<std::string> ScriptPretranslator::langs() const
{
    const auto targets = m_core.targets();
    return pretranslateTargets(*m_core.hold(), targets);
}

std::string ScriptPretranslator::translation(std::int64_t unit, std::string_view lang) const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    return r.translation(unit, lang);
}

// Stores one trimmed pre-translation; a blank text empties the slot. A unit outside the script is
// ignored without saving.
void ScriptPretranslator::set(std::int64_t unit, const std::string& lang, std::string_view text)
{
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.script || unit < 0 || unit >= static_cast<std::int64_t>(r.script->Units.size()))
            return;
        auto& list = r.pre[lang];
        // The list may be new or shorter than the script after units were appended, so it gets one
        // slot per unit before it is indexed.
        list.resize(r.script->Units.size());
        list[static_cast<std::size_t>(unit)] = std::string(core::trimSpace(text));
    }
    m_state.save();
}

// The script's column decides where the edit goes, because a text in the script takes precedence
// over a pre-translation and would hide an edit stored there.
void ScriptPretranslator::setUnitText(std::int64_t unit, const std::string& lang, std::string_view text)
{
    bool inScript = false;
    bool edited = false;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.script || unit < 0 || unit >= static_cast<std::int64_t>(r.script->Units.size()))
            return;
        const std::string col = r.scriptLabel(lang);
        inScript = !col.empty();
        if (inScript)
            edited = r.setScriptText(unit, col, text);
    }
    // set holds the record itself, so it is called after the block above has let go.
    if (!inScript) {
        set(unit, lang, text);
        return;
    }
    if (edited) {
        m_state.save();
        m_core.changed(true);
    }
}

// Gives one entry per target. A recorded note wins over the derived texts; finish erases the note
// after a full success, which lets the completed text appear.
std::string ScriptPretranslator::note() const
{
    const auto targets = m_core.targets();
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    std::string out;
    for (const auto& t : pretranslateTargets(r, targets)) {
        if (!out.empty())
            out += "；";
        if (auto it = r.preNote.find(t); it != r.preNote.end())
            out += t + "：" + it->second;
        else if (preComplete(r, t))
            out += t + "：已提前翻好";
        else
            out += t + "：等待提前翻译";
    }
    return out;
}

ScriptPretranslator::ScriptPretranslator(ScriptCore& core, ScriptState& state)
    : m_core(core)
    , m_state(state)
{
}

// Works in steps: claim the languages under the hold, look up the endpoint, then post the jobs
// with the record released.
void ScriptPretranslator::ensure(bool afterPush)
{
    std::vector<std::pair<std::string, core::Context>> collected;
    ScriptRecord::ScriptPtr script;
    std::uint64_t id = 0;
    if (!m_core.host())
        return;
    const auto hostTargets = m_core.targets();
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.script || !r.enabled || r.closed)
            return;
        const auto targets = pretranslateTargets(r, hostTargets);
        // New targets start the stopped languages again.
        if (!r.preStopped.empty() && targets != r.stoppedTargets)
            r.preStopped.clear();
        for (const auto& t : targets) {
            if (preComplete(r, t) || r.preBusy.contains(t) || r.preStopped.contains(t))
                continue;
            if (afterPush && r.preFailed.contains(t))
                continue;
            // Marking the language busy within the same hold that tested it keeps a second ensure
            // from starting it twice.
            r.preBusy[t] = true;
            r.preNote[t] = "提前翻译中…";
            // Each language gets its own cancellable context derived from the script's, so one job
            // can be ended without ending the others.
            core::Context ctx = r.scriptCtx.withCancel();
            r.preJobs.insert_or_assign(t, ScriptJob { ctx });
            collected.emplace_back(t, ctx);
        }
        // Script and id are taken in the same hold as the claims, so the jobs translate the very
        // script whose id finish will compare.
        script = r.script;
        id = r.scriptID;
    }
    if (collected.empty())
        return;
    const auto ep = m_core.endpoint();
    {
        if (m_core.host()) {
            m_core.routeModelLog("speech_script_pretranslate %s");
            std::vector<std::string> langs;
            for (const auto& [l, _] : collected)
                langs.push_back(l);
            m_core.host()->diag(core::sprintf("speech_script_pretranslate_start langs=%v model=%q ok=%t", langs,
                ep ? ep->Model : std::string(), ep.has_value()));
        }
    }
    for (auto& [lang, ctx] : collected) {
        // Without an endpoint no job is posted, yet finish must still run: it clears the busy mark
        // and job entry made above and records the failure.
        if (!ep) {
            finish(id, lang, std::nullopt, speechscript::ErrNoModelService);
            continue;
        }
        m_core.post("speech_script_pretranslate_" + lang,
            [this, script, id, lang, ctx, ep] { run(script, id, lang, ctx, ep); });
    }
    m_core.changed(false);
}

void ScriptPretranslator::run(ScriptRecord::ScriptPtr script, std::uint64_t id, std::string lang, core::Context ctx,
    std::optional<meetingdomain::LLMEndpoint> ep)
{
    const auto svc = m_core.modelService(*ep);
    // The timeout bounds the whole translation of this language, not a single request. The
    // callback takes the hold anew for each report and drops reports for a script that is no
    // longer current.
    auto res = speechscript::Pretranslate(ctx.withTimeout(m_core.services().pretranslateTimeout), svc, script.get(), lang,
        [&](int done, int total) {
            auto held = m_core.hold();
            ScriptRecord& r = *held;
            if (!r.current(id))
                return;
            r.preNote[lang] = core::sprintf("提前翻译中 %d/%d", done, total);
            if (auto it = r.preJobs.find(lang); it != r.preJobs.end()) {
                it->second.done = done;
                it->second.total = total;
            }
        });
    std::optional<std::vector<std::string>> list;
    // An empty result becomes nullopt, which finish reads as nothing delivered. A partial list is
    // passed on even when an error came with it.
    if (!res.translations.empty())
        list = std::move(res.translations);
    finish(id, lang, std::move(list), res.err);
}

void ScriptPretranslator::finish(std::uint64_t id, const std::string& lang,
    std::optional<std::vector<std::string>> list, const core::Error& err)
{
    const auto targets = m_core.targets();
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.current(id))
            return;
        r.preBusy.erase(lang);
        bool stopped = false;
        if (auto it = r.preJobs.find(lang); it != r.preJobs.end()) {
            // The stop mark lives in the job entry, so it is read before the entry is erased.
            stopped = it->second.stopped;
            r.preJobs.erase(it);
        }
        r.logf("speech_script_pretranslate_done lang=%q got=%d err=%v", lang, list ? list->size() : 0, err);
        const std::string col = r.scriptLabel(lang);
        const std::string first = r.script->Langs.empty() ? std::string() : r.script->Langs.front();
        int needed = 0;
        int missing = 0;
        if (list) {
            // Units appended since the last run: what that run delivered stays.
            if (auto old = r.pre.find(lang); old != r.pre.end() && !old->second.empty()
                && old->second.size() < list->size()) {
                // With 40 old entries and 45 new ones, the non-blank ones among the first 40
                // overwrite the new results, operator edits included; old blanks and the last 5
                // take the new text.
                for (std::size_t i = 0; i < old->second.size(); ++i) {
                    if (!core::blank(old->second[i]))
                        (*list)[i] = old->second[i];
                }
            }
            for (std::size_t i = 0; i < list->size() && i < r.script->Units.size(); ++i) {
                const auto& u = r.script->Units[i];
                // Units the script itself covers in this language are left out of both counts, so
                // a blank result there is no failure.
                if (!col.empty() && !core::blank(scriptUnitText(u, col)))
                    continue;
                if (!core::blank(scriptUnitText(u, first))) {
                    ++needed;
                    if (core::blank((*list)[i]))
                        ++missing;
                }
            }
        }
        // Of 8 needed units, 8 missing count as nothing, while 3 missing keep the list and put the
        // 3 in the note. When no unit needed a translation, a delivered list is accepted.
        const bool nothing = !list || (needed > 0 && missing == needed);
        // Tested before failure, so that a cancelled job is noted as stopped and not entered in
        // preFailed.
        if (stopped) {
            // Ended by the operator: what arrived stays, and the language
            // waits for a retry, a new script or new targets.
            if (nothing)
                r.pre.erase(lang);
            else
                r.pre[lang] = std::move(*list);
            r.preNote[lang] = "已停止";
            r.preStopped.insert(lang);
            // ensure compares this list with the current targets and lifts the stop marks when
            // they differ.
            r.stoppedTargets = pretranslateTargets(r, targets);
        } else if (nothing) {
            r.pre.erase(lang);
            r.preNote[lang] = "提前翻译失败：" + (err.ok() ? std::string("没有返回内容") : err.message());
            r.preFailed.insert(lang);
        } else {
            r.pre[lang] = std::move(*list);
            r.preFailed.erase(lang);
            if (missing == 0)
                r.preNote.erase(lang);
            else
                r.preNote[lang] = core::sprintf(
                    "有 %d 段没翻好，这几段现场用 AI 实时翻译（点「重新提前翻译」可以再试）", missing);
        }
    }
    m_state.save();
    m_core.changed(false);
}

// Forgets the results and marks of every target not running now. The list has to go as well, since
// ensure would skip a language whose list is complete.
void ScriptPretranslator::retry()
{
    {
        const auto targets = m_core.targets();
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        for (const auto& t : pretranslateTargets(r, targets)) {
            if (r.preBusy.contains(t))
                continue;
            r.pre.erase(t);
            r.preNote.erase(t);
            r.preFailed.erase(t);
            r.preStopped.erase(t);
        }
    }
    ensure(false);
}

std::vector<SpeechScriptProgress> ScriptPretranslator::progress() const
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    std::vector<SpeechScriptProgress> out;
    if (r.aiJob)
        out.push_back({ "ai", r.aiJob->done, r.aiJob->total });
    for (const auto& [lang, job] : r.preJobs)
        out.push_back({ lang, job.done, job.total });
    return out;
}

void ScriptPretranslator::stop()
{
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        for (auto& [_, job] : r.preJobs) {
            // The mark is set before the cancel below, so finish can tell an operator's stop from
            // a failure when the cancelled job returns.
            job.stopped = true;
            cancel.push_back(job.ctx);
        }
        if (r.aiJob) {
            r.aiJob->stopped = true;
            cancel.push_back(r.aiJob->ctx);
        }
    }
    ScriptCore::cancelAll(std::move(cancel));
}

} // namespace ui
