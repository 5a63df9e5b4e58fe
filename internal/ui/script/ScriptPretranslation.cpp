// Target languages the script does not cover, translated ahead of the talk,
// and the operator's edits of unit texts. Script text always wins: a
// pre-translation only fills what the script's own column leaves blank.
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/TaskRunner.h"
#include "internal/speechscript/Pretranslate.h"
#include "internal/translate/Languages.h"
#include "internal/ui/runtime/Trimmed.h"
#include "internal/ui/script/ScriptUnitText.h"
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

std::vector<std::string> SpeechScriptManager::pretranslateTargetsLocked() const
{
    if (!m_script || !m_host)
        return {};
    std::vector<std::string> out;
    for (const auto& t : m_host->targets()) {
        const std::string col = scriptLabelLocked(t);
        if (col.empty() || scriptHasGapsLocked(col))
            out.push_back(t);
    }
    return out;
}

bool SpeechScriptManager::scriptHasGapsLocked(std::string_view lang) const
{
    if (!m_script || m_script->Langs.empty())
        return false;
    const std::string& first = m_script->Langs.front();
    const std::string l(lang);
    for (const auto& u : m_script->Units) {
        if (!blank(scriptUnitText(u, first)) && blank(scriptUnitText(u, l)))
            return true;
    }
    return false;
}

bool SpeechScriptManager::preCompleteLocked(const std::string& lang) const
{
    auto it = m_pre.find(lang);
    return m_script && it != m_pre.end() && it->second.size() == m_script->Units.size();
}

bool SpeechScriptManager::missingPretranslationsLocked(bool afterPush) const
{
    for (const auto& t : pretranslateTargetsLocked()) {
        if (preCompleteLocked(t) || m_preBusy.contains(t) || m_preStopped.contains(t))
            continue;
        if (afterPush && m_preFailed.contains(t))
            continue;
        return true;
    }
    return false;
}

bool SpeechScriptManager::missingPretranslations() const
{
    std::lock_guard g(m_mu);
    return missingPretranslationsLocked(true);
}

std::vector<std::string> SpeechScriptManager::pretranslatedLangs() const
{
    std::lock_guard g(m_mu);
    return pretranslateTargetsLocked();
}

std::string SpeechScriptManager::translation(std::int64_t unit, std::string_view lang) const
{
    std::lock_guard g(m_mu);
    return translationLocked(unit, lang);
}

void SpeechScriptManager::setPretranslation(std::int64_t unit, const std::string& lang, std::string_view text)
{
    {
        std::lock_guard g(m_mu);
        if (!m_script || unit < 0 || unit >= static_cast<std::int64_t>(m_script->Units.size()))
            return;
        auto& list = m_pre[lang];
        list.resize(m_script->Units.size());
        list[static_cast<std::size_t>(unit)] = std::string(core::trimSpace(text));
    }
    saveState();
}

void SpeechScriptManager::setUnitText(std::int64_t unit, const std::string& lang, std::string_view text)
{
    bool inScript = false;
    bool edited = false;
    {
        std::lock_guard g(m_mu);
        if (!m_script || unit < 0 || unit >= static_cast<std::int64_t>(m_script->Units.size()))
            return;
        const std::string col = scriptLabelLocked(lang);
        inScript = !col.empty();
        if (inScript)
            edited = setScriptTextLocked(unit, col, text);
    }
    if (!inScript) {
        setPretranslation(unit, lang, text);
        return;
    }
    if (edited) {
        saveState();
        changed(true);
    }
}

bool SpeechScriptManager::setScriptTextLocked(std::int64_t unit, const std::string& lang, std::string_view text)
{
    const std::string trimmed(core::trimSpace(text));
    const auto index = static_cast<std::size_t>(unit);
    if (trimmed == core::trimSpace(scriptUnitText(m_script->Units[index], lang)))
        return false;
    // A new snapshot under the same identity: a job reading the old one
    // keeps its consistent view, and its result still lands.
    auto copy = std::make_shared<speechscript::Script>(*m_script);
    copy->Units[index].Text[lang] = trimmed;
    m_script = copy;
    m_edits[unit][lang] = trimmed;
    if (auto it = m_trackers.find(lang); it != m_trackers.end()) {
        std::shared_ptr<speechscript::Tracker> rebuilt = it->second->Rebuild(copy.get());
        if (rebuilt)
            it->second = std::move(rebuilt);
        else
            m_trackers.erase(it);
    }
    return true;
}

std::string SpeechScriptManager::pretranslationNote() const
{
    std::lock_guard g(m_mu);
    std::string out;
    for (const auto& t : pretranslateTargetsLocked()) {
        if (!out.empty())
            out += "；";
        if (auto it = m_preNote.find(t); it != m_preNote.end())
            out += t + "：" + it->second;
        else if (preCompleteLocked(t))
            out += t + "：已提前翻好";
        else
            out += t + "：等待提前翻译";
    }
    return out;
}

void SpeechScriptManager::ensurePretranslations() { ensurePretranslations(false); }

void SpeechScriptManager::ensurePretranslationsAfterPush() { ensurePretranslations(true); }

void SpeechScriptManager::ensurePretranslations(bool afterPush)
{
    std::vector<std::pair<std::string, core::Context>> collected;
    ScriptPtr script;
    std::uint64_t id = 0;
    {
        std::lock_guard g(m_mu);
        if (!m_script || !m_enabled || !m_host || m_closed)
            return;
        const auto targets = pretranslateTargetsLocked();
        // New targets start the stopped languages again.
        if (!m_preStopped.empty() && targets != m_stoppedTargets)
            m_preStopped.clear();
        for (const auto& t : targets) {
            if (preCompleteLocked(t) || m_preBusy.contains(t) || m_preStopped.contains(t))
                continue;
            if (afterPush && m_preFailed.contains(t))
                continue;
            m_preBusy[t] = true;
            m_preNote[t] = "提前翻译中…";
            core::Context ctx = m_scriptCtx.withCancel();
            m_preJobs.insert_or_assign(t, PreJob { ctx });
            collected.emplace_back(t, ctx);
        }
        script = m_script;
        id = m_scriptID;
    }
    if (collected.empty())
        return;
    const auto ep = endpoint();
    {
        if (m_host) {
            routeModelLog("speech_script_pretranslate %s");
            std::vector<std::string> langs;
            for (const auto& [l, _] : collected)
                langs.push_back(l);
            m_host->diag(core::sprintf("speech_script_pretranslate_start langs=%v model=%q ok=%t", langs,
                ep ? ep->Model : std::string(), ep.has_value()));
        }
    }
    for (auto& [lang, ctx] : collected) {
        if (!ep) {
            finishPretranslation(id, lang, std::nullopt, speechscript::ErrNoModelService);
            continue;
        }
        post("speech_script_pretranslate_" + lang,
            [this, script, id, lang, ctx, ep] { runPretranslation(script, id, lang, ctx, ep); });
    }
    changed(false);
}

void SpeechScriptManager::runPretranslation(ScriptPtr script, std::uint64_t id, std::string lang, core::Context ctx,
    std::optional<meetingdomain::LLMEndpoint> ep)
{
    const auto svc = modelService(*ep);
    auto res = speechscript::Pretranslate(ctx.withTimeout(m_services.pretranslateTimeout), svc, script.get(), lang,
        [&](int done, int total) {
            std::lock_guard g(m_mu);
            if (!currentLocked(id))
                return;
            m_preNote[lang] = core::sprintf("提前翻译中 %d/%d", done, total);
            if (auto it = m_preJobs.find(lang); it != m_preJobs.end()) {
                it->second.done = done;
                it->second.total = total;
            }
        });
    std::optional<std::vector<std::string>> list;
    if (!res.translations.empty())
        list = std::move(res.translations);
    finishPretranslation(id, lang, std::move(list), res.err);
}

void SpeechScriptManager::finishPretranslation(std::uint64_t id, const std::string& lang,
    std::optional<std::vector<std::string>> list, const core::Error& err)
{
    {
        std::lock_guard g(m_mu);
        if (!currentLocked(id))
            return;
        m_preBusy.erase(lang);
        bool stopped = false;
        if (auto it = m_preJobs.find(lang); it != m_preJobs.end()) {
            stopped = it->second.stopped;
            m_preJobs.erase(it);
        }
        logf("speech_script_pretranslate_done lang=%q got=%d err=%v", lang, list ? list->size() : 0, err);
        const std::string col = scriptLabelLocked(lang);
        const std::string first = m_script->Langs.empty() ? std::string() : m_script->Langs.front();
        int needed = 0;
        int missing = 0;
        if (list) {
            // Units appended since the last run: what that run delivered stays.
            if (auto old = m_pre.find(lang); old != m_pre.end() && !old->second.empty()
                && old->second.size() < list->size()) {
                for (std::size_t i = 0; i < old->second.size(); ++i) {
                    if (!blank(old->second[i]))
                        (*list)[i] = old->second[i];
                }
            }
            for (std::size_t i = 0; i < list->size() && i < m_script->Units.size(); ++i) {
                const auto& u = m_script->Units[i];
                if (!col.empty() && !blank(scriptUnitText(u, col)))
                    continue;
                if (!blank(scriptUnitText(u, first))) {
                    ++needed;
                    if (blank((*list)[i]))
                        ++missing;
                }
            }
        }
        const bool nothing = !list || (needed > 0 && missing == needed);
        if (stopped) {
            // Ended by the operator: what arrived stays, and the language
            // waits for a retry, a new script or new targets.
            if (nothing)
                m_pre.erase(lang);
            else
                m_pre[lang] = std::move(*list);
            m_preNote[lang] = "已停止";
            m_preStopped.insert(lang);
            m_stoppedTargets = pretranslateTargetsLocked();
        } else if (nothing) {
            m_pre.erase(lang);
            m_preNote[lang] = "提前翻译失败：" + (err.ok() ? std::string("没有返回内容") : err.message());
            m_preFailed.insert(lang);
        } else {
            m_pre[lang] = std::move(*list);
            m_preFailed.erase(lang);
            if (missing == 0)
                m_preNote.erase(lang);
            else
                m_preNote[lang] = core::sprintf(
                    "有 %d 段没翻好，这几段现场用 AI 实时翻译（点「重新提前翻译」可以再试）", missing);
        }
    }
    saveState();
    changed(false);
}

void SpeechScriptManager::retryPretranslations()
{
    {
        std::lock_guard g(m_mu);
        for (const auto& t : pretranslateTargetsLocked()) {
            if (m_preBusy.contains(t))
                continue;
            m_pre.erase(t);
            m_preNote.erase(t);
            m_preFailed.erase(t);
            m_preStopped.erase(t);
        }
    }
    ensurePretranslations();
}

std::vector<SpeechScriptProgress> SpeechScriptManager::progress() const
{
    std::lock_guard g(m_mu);
    std::vector<SpeechScriptProgress> out;
    if (m_aiJob)
        out.push_back({ "ai", m_aiJob->done, m_aiJob->total });
    for (const auto& [lang, job] : m_preJobs)
        out.push_back({ lang, job.done, job.total });
    return out;
}

void SpeechScriptManager::stop()
{
    std::vector<core::Context> cancel;
    {
        std::lock_guard g(m_mu);
        for (auto& [_, job] : m_preJobs) {
            job.stopped = true;
            cancel.push_back(job.ctx);
        }
        if (m_aiJob) {
            m_aiJob->stopped = true;
            cancel.push_back(m_aiJob->ctx);
        }
    }
    cancelAll(std::move(cancel));
}

} // namespace ui
