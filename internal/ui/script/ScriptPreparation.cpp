// Getting a usable script: loading what the rules read, the model's
// analysis when they read too little, splitting long units, appending a
// further file and exporting the template.
#include <filesystem>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/UserDirs.h"
#include "internal/meetingplan/MeetingPlan.h"
#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/SplitModel.h"
#include "internal/speechscript/TemplateDocx.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/ScriptPreparation.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Plain equality is tried first, so a label the language table may not know still matches itself.
bool namesOneOf(std::string_view label, const std::vector<std::string>& list)
{
    for (const auto& l : list) {
        if (l == label || translate::sameLanguage(l, label))
            return true;
    }
    return false;
}

// The base name without its extension: the text from the last "." after
// the last separator.
std::string stemOf(std::string_view path)
{
    const auto sep = path.find_last_of("/\\");
    std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // The dot is looked for in the base name alone, so a dotted folder cuts nothing:
    // "plans.v2/talk" gives "talk", and "talk.final.docx" gives "talk.final".
    const auto dot = base.rfind('.');
    return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

} // namespace

// The reasons are tried in order and the first one found is returned: parts the rules missed, then
// spoken languages without text in the script, then a low share of the file read. The text is
// shown to the operator as the start of the job's note.
std::string scriptNeedsAI(const std::string& path, const speechscript::Script* script,
    const std::vector<std::string>& spoken)
{
    auto cov = speechscript::Coverage(path, script);
    // Without a coverage figure there is nothing to hold against the rules' reading, so no model
    // is asked for.
    if (!cov)
        return {};
    if (!cov->missing.empty())
        return "规则没读到" + core::join(cov->missing, "、");
    std::vector<std::string> unread;
    for (const auto& s : spoken) {
        // With no script at all, every spoken language counts as unread.
        if (!script || !namesOneOf(s, script->Langs))
            unread.push_back(s);
    }
    if (!unread.empty())
        return "稿子里没读到讲者会说的" + core::join(unread, "、");
    // The limit itself passes: 0.6 is enough, while 0.45 gives a reason that names 45%.
    if (cov->ratio < 0.6)
        return core::sprintf("规则只读到 %.0f%% 的内容", cov->ratio * 100);
    return {};
}

ScriptPreparer::ScriptPreparer(ScriptCore& core, ScriptState& state, ScriptPretranslator& pretranslator)
    : m_core(core)
    , m_state(state)
    , m_pretranslator(pretranslator)
{
}

// Parsing happens without the lock, and a file that cannot be read leaves the loaded script
// untouched.
core::Result<> ScriptPreparer::load(const std::string& path)
{
    auto script = parseScriptFile(path, m_core.root().token());
    if (!script)
        return std::unexpected(script.error());
    loadScript(std::move(*script), {});
    return {};
}

// Installs the script as a new one: earlier jobs are dropped, the record's settings start afresh
// and script mode is switched on. Saving, pre-translation and the window update follow once the
// lock is gone. It takes the lock itself, so a caller must not hold it.
void ScriptPreparer::loadScript(speechscript::Script script, const std::vector<std::string>& spoken)
{
    // Read before the script is moved from, as the path goes with it.
    const std::int64_t mod = fileModTimeOf(script.Path).value_or(ZeroTimeUnixNano);
    auto ptr = std::make_shared<const speechscript::Script>(std::move(script));
    std::vector<core::Context> cancel;
    std::uint64_t id = 0;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        cancel = r.installScript(ptr, m_core.root());
        id = r.scriptID;
        r.modTime = mod;
        r.extraFiles.clear();
        r.analyzed = false;
        r.aiNote.clear();
        r.spoken = spoken;
        r.enabled = true;
        // A copy of the flag that can be read without the lock; both are set under it so they
        // agree.
        m_core.enabledNow.store(r.enabled);
        r.strict = false;
    }
    // Cancelled outside the lock, so a job woken by it can take the lock to finish.
    ScriptCore::cancelAll(std::move(cancel));
    m_state.save();
    m_pretranslator.ensure(false);
    m_core.changed(true);
    // Posted as a job of its own, since it may wait long for the model. The id lets it notice that
    // another script has come in the meantime.
    m_core.post("speech_script_auto_analyze", [this, ptr, id] { autoAnalyze(ptr, id); });
}

void ScriptPreparer::autoAnalyze(ScriptPtr script, std::uint64_t id)
{
    std::vector<std::string> spoken;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.current(id))
            return;
        // Copied under the lock; the coverage check below reads the file and must not hold the
        // lock that long.
        spoken = r.spokenLangs();
    }
    const std::string reason = scriptNeedsAI(script->Path, script.get(), spoken);
    // A script the rules read well can still hold units that are too long, so these are split
    // without a full analysis.
    if (reason.empty()) {
        splitLong(script, id);
        return;
    }
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        r.logf("speech_script_auto_analyze path=%q reason=%q", script->Path, reason);
    }
    analyze(script, id, { script->Path }, reason, true);
}

// Claims the one place for an AI job. The caller holds the lock; on false nothing was changed and
// ctx keeps its old value, so the caller must simply leave. On true the caller has to reach
// endAIJob(), or later jobs are refused as busy.
bool ScriptPreparer::beginAIJob(ScriptRecord& r, std::uint64_t id, core::Context& ctx)
{
    if (r.aiBusy || !r.current(id))
        return false;
    r.aiBusy = true;
    // A child of the script's context, so dropping the script ends the job too, while the job can
    // also be stopped by itself.
    ctx = r.scriptCtx.withCancel();
    r.aiJob = ScriptJob { ctx, 0, 0 };
    return true;
}

// The stopped flag lives in aiJob, so callers read it before this call.
void ScriptPreparer::endAIJob(ScriptRecord& r)
{
    r.aiBusy = false;
    r.aiJob.reset();
}

void ScriptPreparer::setAIProgress(ScriptRecord& r, std::uint64_t id, std::string note, int done, int total)
{
    // Reports may still arrive from a job whose script was replaced; they must not overwrite the
    // new script's note.
    if (!r.current(id))
        return;
    r.aiNote = std::move(note);
    if (r.aiJob) {
        r.aiJob->done = done;
        r.aiJob->total = total;
    }
}

void ScriptPreparer::replaceByJob(ScriptRecord& r, ScriptPtr result, std::vector<core::Context>& cancel)
{
    // A job's result numbers the units anew: trackers, edits and
    // pre-translations of the replaced script no longer apply.
    auto dropped = r.installScript(std::move(result), m_core.root());
    // Collected for the caller, who holds the lock here and cancels them after letting go of it.
    cancel.insert(cancel.end(), dropped.begin(), dropped.end());
}

// Lets the model cut units that are too long and installs the result under a new script id. The
// model is called without the lock; the lock is taken briefly to begin the job, to report progress
// and to finish it. Without long units or a model service the script stays as loaded and no note
// is written.
void ScriptPreparer::splitLong(ScriptPtr script, std::uint64_t id)
{
    const auto longs = speechscript::LongUnits(script.get());
    if (longs.empty())
        return;
    const auto ep = m_core.endpoint();
    if (!ep)
        return;
    const int n = static_cast<int>(longs.size());
    core::Context ctx = m_core.root();
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!beginAIJob(r, id, ctx))
            return;
        // Written under the same lock as the claim, so the job is never seen as busy without its
        // note.
        r.aiNote = core::sprintf("有 %d 段太长，AI 正在按意思拆短…", n);
    }
    m_core.changed(false);
    m_core.routeModelLog("speech_script_analyze %s");
    const auto svc = m_core.modelService(*ep);
    auto res = speechscript::SplitLongUnits(ctx.withTimeout(m_core.services().splitTimeout), svc, script.get(),
        [&](int done, int total) {
            {
                auto held = m_core.hold();
                ScriptRecord& r = *held;
                setAIProgress(r, id, core::sprintf("有 %d 段太长，AI 正在按意思拆短（%d/%d）…", n, done, total), done,
                    total);
            }
            // Called after the inner block has let go of the lock, since the host must not be
            // reached with it held.
            m_core.changed(false);
        });
    std::vector<core::Context> cancel;
    bool replaced = false;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        r.logf("speech_script_split_long long=%d split=%d err=%v", n, res.count, res.err);
        const bool stopped = r.aiJob && r.aiJob->stopped;
        endAIJob(r);
        // The script changed while the model worked, so the result belongs to units that are gone
        // and is dropped.
        if (!r.current(id))
            return;
        // Splitting adds units, so a script that was within the cap can pass it here; the unsplit
        // one then stays.
        const bool within = res.script && speechscript::checkUnits(res.script->Units.size());
        if (res.count > 0 && res.script && !within) {
            r.aiNote = "长段没有拆短（" + speechscript::ErrTooManyUnits.message() + "），显示时会跟着讲话一截一截出";
        } else if (res.count > 0 && res.script) {
            // A result that split at least one unit is used even if an error came with it; the
            // error is reported only when there is nothing to use.
            replaceByJob(r, std::make_shared<const speechscript::Script>(std::move(*res.script)), cancel);
            // The total is read from the installed script, because the result was moved into it.
            // With 2 long units cut into 2 parts each, 40 units become 42 and the note names 2 and
            // 42.
            r.aiNote = core::sprintf("已用 AI 把 %d 段太长的段按意思拆短，现在共 %d 段，请在下面列表里核对", res.count,
                r.script->Units.size());
            replaced = true;
        } else if (!res.err.ok()) {
            r.aiNote = "长段没有拆短（AI 出错：" + res.err.message() + "），显示时会跟着讲话一截一截出";
        } else {
            r.aiNote.clear();
        }
        // Being stopped has the last word on the note, even when a part of the work was installed
        // above.
        if (stopped)
            r.aiNote = "已停止";
    }
    ScriptCore::cancelAll(std::move(cancel));
    // Saving and pre-translating are needed only for new units; a changed note needs just the
    // window update.
    if (replaced) {
        m_state.save();
        m_pretranslator.ensure(false);
    }
    m_core.changed(replaced);
}

namespace {

// The model's reading of a single file loses to the rules' one when it
// misses more of the file or covers it clearly worse.
bool aiResultWorse(const std::string& file, const speechscript::Script& byRules, const speechscript::Script& byAI,
    bool automatic, const std::vector<std::string>& spokenHint)
{
    auto rules = speechscript::Coverage(file, &byRules);
    auto got = speechscript::Coverage(file, &byAI);
    // If either reading cannot be measured, the model's result stands.
    if (!rules || !got)
        return false;
    // Three grounds for keeping the rules' reading: an automatic run whose result still has a
    // reason for the model and covers no more than the rules did; more missing parts; or equal
    // missing parts with coverage lower by more than 0.02. With equal missing parts, 0.87 against
    // the rules' 0.90 loses, while 0.89 passes this last test.
    return (automatic && !scriptNeedsAI(file, &byAI, spokenHint).empty() && rules->ratio >= got->ratio)
        || got->missing.size() > rules->missing.size()
        || (got->missing.size() == rules->missing.size() && rules->ratio - got->ratio > 0.02);
}

} // namespace

// Units still too long after the sentence cut are cut by the model; the
// note tells how many, empty when none was.
std::string ScriptPreparer::splitAnalyzedLongUnits(const core::Context& ctx, const speechscript::ModelService& svc,
    std::uint64_t id, const std::string& prefix, speechscript::Script& result)
{
    const auto longs = speechscript::LongUnits(&result);
    if (longs.empty())
        return {};
    // The split gets a time limit of its own under the job's context, so a long analysis does not
    // use it up, yet stopping the job stops this as well.
    auto res = speechscript::SplitLongUnits(ctx.withTimeout(m_core.services().splitTimeout), svc, &result,
        [&](int done, int total) {
            {
                auto held = m_core.hold();
                ScriptRecord& r = *held;
                setAIProgress(r, id, core::sprintf("%sAI 正在把太长的段按意思拆短（%d/%d）…", prefix, done, total),
                    done, total);
            }
            m_core.changed(false);
        });
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        r.logf("speech_script_split_long long=%d split=%d err=%v", longs.size(), res.count, res.err);
    }
    // A failed split, or one past the cap, leaves result as it was; the analysis is still worth
    // installing.
    if (res.count <= 0 || !res.script || !speechscript::checkUnits(res.script->Units.size()))
        return {};
    result = std::move(*res.script);
    // A fragment that installAnalyzed() puts in the middle of its sentence, hence the leading
    // comma.
    return core::sprintf("，其中 %d 段太长、已按意思拆短", res.count);
}

// The job's script replaces the loaded one, unless a newer script came.
void ScriptPreparer::installAnalyzed(std::uint64_t id, const std::string& prefix, speechscript::Script result,
    const std::string& splitNote)
{
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // Read before endAIJob() clears the job that carries the flag.
        const bool stopped = r.aiJob && r.aiJob->stopped;
        endAIJob(r);
        if (!r.current(id))
            return;
        // The count and languages for the note are taken now, as the next step moves the script
        // away.
        const std::size_t units = result.Units.size();
        const std::string langs = core::join(result.Langs, " / ");
        replaceByJob(r, std::make_shared<const speechscript::Script>(std::move(result)), cancel);
        r.analyzed = true;
        // A stop that came too late to prevent the result changes the note, not the installation.
        r.aiNote = stopped ? std::string("已停止")
                           : core::sprintf("%s已用 AI 整理好稿子：共 %d 段（%s）%s，请在下面列表里核对", prefix, units, langs,
                               splitNote);
    }
    ScriptCore::cancelAll(std::move(cancel));
    m_state.save();
    m_pretranslator.ensure(false);
    m_core.changed(true);
}

// Reads all files through the model, joins the results in order and installs them as one script.
// Every way out after the claim goes through fail() or installAnalyzed(), which both end the job.
// The script passed in is the rules' reading: it is the measure for the result and stays loaded on
// failure.
void ScriptPreparer::analyze(ScriptPtr script, std::uint64_t id, std::vector<std::string> files,
    std::string reason, bool automatic)
{
    // The reason leads each note, so the operator sees why the job runs: "规则没读到…，AI 正在整理稿子…".
    const std::string prefix = reason.empty() ? std::string() : reason + "，";
    std::vector<std::string> spokenHint;
    // Asked before the lock is taken, because the host's facts may call back into script mode.
    const std::vector<std::string> targetHint = m_core.targets();
    core::Context ctx = m_core.root();
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!beginAIJob(r, id, ctx))
            return;
        spokenHint = r.spokenLangs();
        r.aiNote = prefix + "AI 正在整理稿子…";
    }
    m_core.changed(false);
    auto fail = [&](const std::string& note) {
        {
            auto held = m_core.hold();
            ScriptRecord& r = *held;
            // Stopping a job can surface as an error from the model call, so the stop is named
            // rather than that error.
            const bool stopped = r.aiJob && r.aiJob->stopped;
            endAIJob(r);
            if (r.current(id))
                r.aiNote = stopped ? std::string("已停止") : note;
        }
        m_core.changed(false);
    };
    const auto ep = m_core.endpoint();
    if (!ep) {
        fail(prefix + "AI 整理要用大模型服务，现在没有可用的（请确认已登录、后台配好了翻译接口）");
        return;
    }
    m_core.routeModelLog("speech_script_analyze %s");
    const auto svc = m_core.modelService(*ep);
    std::optional<speechscript::Script> result;
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
        // The time limit applies to each file, not to the whole job.
        auto res = speechscript::AnalyzeDocx(ctx.withTimeout(m_core.services().analyzeTimeout), svc, files[i], spokenHint,
            targetHint, [&](int done, int total) {
                {
                    auto held = m_core.hold();
                    ScriptRecord& r = *held;
                    setAIProgress(r, id,
                        core::sprintf("%sAI 正在整理稿子（第 %d/%d 份，%d/%d）…", prefix, i + 1, n, done, total), done,
                        total);
                }
                m_core.changed(false);
            });
        core::Error err = res.err;
        // Success without a script is turned into an error, so the result can be dereferenced
        // below.
        if (err.ok() && !res.script)
            err = speechscript::ErrNoSentencesFound;
        {
            auto held = m_core.hold();
            ScriptRecord& r = *held;
            r.logf("speech_script_analyze_done path=%q err=%v", files[i], err);
        }
        // One unreadable file fails the whole job; installing the others would silently lose its
        // units.
        if (!err.ok()) {
            fail(prefix + "AI 整理失败：" + err.message());
            return;
        }
        // The first file is appended to nothing, the later ones to what has been gathered so far.
        result = speechscript::AppendScript(result ? &*result : nullptr, &*res.script);
    }
    if (!result) {
        fail(prefix + "AI 整理失败：" + speechscript::ErrNoSentencesFound.message());
        return;
    }
    // Compared for a single file only, as coverage is measured against one file and a joined
    // script has several sources.
    if (n == 1 && aiResultWorse(files[0], *script, *result, automatic, spokenHint)) {
        fail(prefix + "AI 整理的结果不如原来读到的完整，保留原来的，请在下面列表里核对 Word 稿");
        return;
    }
    // The script keeps the main file's path, which later analysis and the template export go by.
    result->Path = script->Path;
    // Sentence ends are tried first, so the model is asked only about units that are still too
    // long.
    result = speechscript::SplitLongUnitsBySentence(*result).first;
    if (auto within = speechscript::checkUnits(result->Units.size()); !within) {
        fail(prefix + "AI 整理失败：" + within.error().message());
        return;
    }
    const std::string splitNote = splitAnalyzedLongUnits(ctx, svc, id, prefix, *result);
    installAnalyzed(id, prefix, std::move(*result), splitNote);
}

// The operator's own request: it runs over the main file and the appended ones, with no reason in
// the notes and without the stricter test for automatic runs.
void ScriptPreparer::analyzeNow()
{
    ScriptCore::JobGuard guard(m_core);
    if (!guard)
        return;
    ScriptPtr script;
    std::uint64_t id = 0;
    std::vector<std::string> files;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (!r.script)
            return;
        // Script, id and files are copied together under one lock, so they belong to the same
        // state when the analysis starts.
        script = r.script;
        id = r.scriptID;
        // The main file comes first and the others follow in the order they were appended, which
        // keeps the order of the units.
        files.push_back(r.script->Path);
        for (const auto& f : r.extraFiles)
            files.push_back(f.Path);
    }
    analyze(script, id, std::move(files), {}, false);
}

// Long units of an appended script cut by the model; kept whole without one.
void ScriptPreparer::splitAppendedLongUnits(const std::string& path, speechscript::Script& script,
    std::optional<meetingdomain::LLMEndpoint>& ep)
{
    // The caller's endpoint is reused if the analysis already asked for one, and asked for now
    // otherwise.
    if (!ep)
        ep = m_core.endpoint();
    if (!ep)
        return;
    auto res = speechscript::SplitLongUnits(m_core.root().withTimeout(m_core.services().splitTimeout), m_core.modelService(*ep), &script);
    // A result past the cap is dropped and the long units stay whole.
    if (res.script && speechscript::checkUnits(res.script->Units.size()))
        script = std::move(*res.script);
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    r.logf("speech_script_append_split path=%q split=%d err=%v", path, res.count, res.err);
}

// Adds a further file to the loaded script, or loads it as the first one. A read error is not
// final while a script is loaded: the model may still read the file, and the error is returned
// only if that does not help. The slow work is done without the lock, so the state is looked at
// again before the change.
core::Result<> ScriptPreparer::appendParsed(const std::string& path, std::optional<speechscript::Script> script,
    const core::Error& readErr, const std::vector<std::string>& spoken)
{
    ScriptCore::JobGuard guard(m_core);
    if (!guard)
        return std::unexpected(core::ErrCanceled);
    core::Error err = readErr;
    bool loaded = false;
    const std::vector<std::string> targets = m_core.targets();
    // The lock is held for this one statement; what it finds may be outdated after the model
    // calls.
    loaded = m_core.hold()->script != nullptr;
    if (!loaded) {
        if (!err.ok())
            return std::unexpected(err);
        if (!script)
            return std::unexpected(speechscript::ErrNoScript);
        loadScript(std::move(*script), spoken);
        return {};
    }
    const std::string reason = !err.ok() ? std::string("规则没读出来") : scriptNeedsAI(path, script ? &*script : nullptr, spoken);
    std::optional<meetingdomain::LLMEndpoint> ep;
    // The endpoint is asked for only when there is a reason, and kept for the split further down.
    if (!reason.empty() && (ep = m_core.endpoint())) {
        m_core.routeModelLog("speech_script_analyze %s");
        auto res = speechscript::AnalyzeDocx(m_core.root().withTimeout(m_core.services().analyzeTimeout), m_core.modelService(*ep), path,
            spoken, targets);
        {
            auto held = m_core.hold();
            ScriptRecord& r = *held;
            r.logf("speech_script_append_analyze path=%q reason=%q err=%v", path, reason, res.err);
        }
        // The model's reading replaces the rules' one and clears their error. If the model fails,
        // a usable reading by the rules is still appended.
        if (res.err.ok() && res.script) {
            script = speechscript::SplitLongUnitsBySentence(*res.script).first;
            err = core::Error();
        }
    }
    if (!err.ok())
        return std::unexpected(err);
    if (!script)
        return std::unexpected(speechscript::ErrNoScript);
    if (!speechscript::LongUnits(&*script).empty())
        splitAppendedLongUnits(path, *script, ep);
    const std::int64_t mod = fileModTime(path);
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        // The script was taken away during the model calls, so this file becomes the first one
        // after all. The lock is released by hand because loadScript() takes it again.
        if (!r.script) {
            held.release();
            loadScript(std::move(*script), spoken);
            return {};
        }
        // A script past its cap could not be saved nor read back.
        if (auto within = speechscript::checkUnits(r.script->Units.size() + script->Units.size()); !within)
            return std::unexpected(within.error());
        // With no language list given on either side r.spoken stays empty, so spokenLangs() goes
        // on working without a fixed list.
        if (!spoken.empty() || !r.spoken.empty()) {
            auto current = r.spokenLangs();
            // The given list wins over the one read from the file. With 中文 known and 中文 and 英语
            // coming in, only 英语 is added; a language repeated in the new list is also caught, as
            // current grows along the way.
            for (const auto& s : spoken.empty() ? script->Spoken : spoken) {
                bool known = false;
                for (const auto& c : current)
                    known = known || translate::sameLanguage(c, s);
                if (!known)
                    current.push_back(s);
            }
            r.spoken = std::move(current);
        }
        auto combined = speechscript::AppendScript(r.script.get(), &*script);
        auto ptr = std::make_shared<const speechscript::Script>(std::move(*combined));
        // The running jobs belong to the shorter script. Their contexts are cancelled after the
        // lock is gone.
        cancel = r.dropJobs(m_core.root());
        r.script = ptr;
        // A new id makes late results of earlier jobs fail their current() check.
        r.scriptID = ++r.nextID;
        r.rebuildTrackers(*ptr);
        // Kept so that a later analyzeNow() reads this file too.
        r.extraFiles.push_back({ path, mod });
        // The pre-translation marks belong to the dropped jobs; left in place they would speak for
        // work that no longer runs.
        r.preBusy.clear();
        r.preStopped.clear();
    }
    ScriptCore::cancelAll(std::move(cancel));
    m_state.save();
    m_pretranslator.ensure(false);
    m_core.changed(true);
    return {};
}

core::Result<std::string> ScriptPreparer::exportTemplate()
{
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    if (!r.script)
        return std::unexpected(speechscript::ErrNoScript);
    const std::string& path = r.script->Path;
    fs::path folder;
    // A script without a file, or one made from a meeting plan, has no folder of the operator's to
    // write beside, so the documents folder is used.
    if (path.empty() || meetingplan::IsPlanScript(m_core.services().environment, fs::path(path))) {
        auto docs = core::documentsDir(m_core.services().environment);
        folder = docs ? *docs : fs::path("Documents");
        // The documents folder may not exist yet on a fresh account.
        std::error_code ec;
        // The error is not looked at here; a folder that cannot be written to shows up when the
        // template is written.
        fs::create_directories(folder, ec);
    } else {
        folder = fs::path(path).parent_path();
    }
    const std::string stem = stemOf(path);
    const std::string name = stem + "_标准模板";
    fs::path candidate = folder / (name + ".docx");
    std::error_code ec;
    // An existing file is never chosen: after "talk_标准模板.docx" comes "talk_标准模板_2.docx", then
    // "_3". symlink_status also counts a link whose target is gone as taken.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = folder / core::sprintf("%s_%d.docx", name, n);
    // The loaded script is shared and const, so the title is filled in on a copy.
    speechscript::Script copy = *r.script;
    const std::string_view title = core::trimSpace(copy.Title);
    // A title that ends in a colon is a bare label such as "主题：" with nothing after it, so the
    // file's stem takes its place.
    if (title.empty() || title.ends_with("：") || title.ends_with(":"))
        copy.Title = stem;
    if (auto written = speechscript::WriteTemplateDocx(&copy, candidate); !written)
        return std::unexpected(written.error());
    r.logf("speech_script_export_template path=%q units=%d", candidate.string(), copy.Units.size());
    return candidate.string();
}

} // namespace ui
