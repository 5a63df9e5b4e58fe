#include "internal/ui/script/SpeechScriptManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/TableScript.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace fs = std::filesystem;
using speechscript::Script;
using speechscript::Tracker;

fs::path speechScriptStatePath(const core::Environment& env)
{
    auto home = core::homeDir(env);
    if (!home || home->empty())
        return fs::path(".simulTalk") / "speech_script.json";
    return *home / ".simulTalk" / "speech_script.json";
}

std::optional<std::int64_t> fileModTimeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::int64_t fileModTime(const std::string& path) { return fileModTimeOf(path).value_or(0); }

core::Result<Script> parseScriptFile(const std::string& path)
{
    auto script = speechscript::ParseDocx(path);
    if (!script)
        return std::unexpected(script.error());
    return speechscript::SplitLongUnitsBySentence(*script).first;
}

std::string textScriptLang(std::string_view text)
{
    // Labels in byte order, so the first highest count wins a tie.
    static const std::array<std::string, 6> labels { "中文", "日语", "柬埔寨语", "泰语", "缅甸语", "韩语" };
    std::array<int, 6> counts {};
    int latin = 0;
    for (char32_t r : core::utf8::runes(text)) {
        const core::Script s = core::scriptOf(r);
        if (s == core::Script::Han)
            counts[0] += 1;
        else if (s == core::Script::Thai)
            counts[3] += 1;
        else if (r >= 0x1000 && r <= 0x109F)
            counts[4] += 1;
        else if (s == core::Script::Hangul)
            counts[5] += 1;
        else if (s == core::Script::Hiragana || s == core::Script::Katakana)
            counts[1] += 3;
        else if (s == core::Script::Khmer)
            counts[2] += 1;
        else if (r <= 0x024F && core::isLetter(r))
            latin += 1;
    }
    int best = -1;
    for (int i = 0; i < 6; ++i) {
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
            best = i;
    }
    if (best >= 0)
        return labels[best];
    return latin > 0 ? "英语" : "";
}

bool isOwnScriptLang(std::string_view key)
{
    static const std::array<std::string_view, 11> keys { "zh", "yue", "ja", "ko", "th", "my", "km", "ru", "ar", "hi",
        "lo" };
    return std::ranges::find(keys, key) != keys.end();
}

namespace {

bool labelIn(std::string_view label, const std::vector<std::string>& list)
{
    return std::ranges::any_of(list, [&](const std::string& l) { return l == label || translate::sameLanguage(l, label); });
}

std::string baseName(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

// ---- jobs ----

std::shared_ptr<SpeechScriptManager> SpeechScriptManager::create(SpeechScriptServices services)
{
    return std::shared_ptr<SpeechScriptManager>(new SpeechScriptManager(std::move(services)));
}

SpeechScriptManager::SpeechScriptManager(SpeechScriptServices services)
    : m_services(std::move(services))
    , m_stateFile(speechScriptStatePath(m_services.environment))
    , m_root(core::Context::background(*m_services.clock).withCancel())
    , m_scriptCtx(m_root.withCancel())
{
}

SpeechScriptManager::~SpeechScriptManager() { shutdown(); }

void SpeechScriptManager::setHost(ScriptHostPort* host)
{
    std::lock_guard g(m_mu);
    m_host = host;
}

void SpeechScriptManager::shutdown()
{
    {
        std::lock_guard g(m_mu);
        m_closed = true;
    }
    m_root.cancel();
    Lock l(m_mu);
    m_idle.wait(l, [&] { return m_running == 0; });
}

void SpeechScriptManager::post(std::string name, std::function<void()> fn)
{
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    m_services.runner->post(name, core::ShutdownFate::Cancel, [weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (!self)
            return;
        JobGuard guard(*self);
        if (guard)
            fn();
    });
}

void SpeechScriptManager::cancelAll(std::vector<core::Context> contexts)
{
    for (auto& c : contexts)
        c.cancel();
}

std::vector<core::Context> SpeechScriptManager::dropJobsLocked()
{
    std::vector<core::Context> out { m_scriptCtx };
    m_scriptCtx = m_root.withCancel();
    m_preJobs.clear();
    m_aiJob.reset();
    return out;
}

std::vector<core::Context> SpeechScriptManager::installScriptLocked(ScriptPtr script)
{
    auto cancel = dropJobsLocked();
    m_script = std::move(script);
    m_scriptID = ++m_nextID;
    m_trackers.clear();
    m_lastShown = -1;
    resetFollowLocked();
    m_edits.clear();
    m_pre.clear();
    m_preNote.clear();
    m_preBusy.clear();
    m_preFailed.clear();
    m_preStopped.clear();
    m_stoppedTargets.clear();
    return cancel;
}

void SpeechScriptManager::diagLocked(std::string_view line) const
{
    if (m_host && !m_closed)
        m_host->diag(line);
}

void SpeechScriptManager::changed(bool recognition)
{
    {
        std::lock_guard g(m_mu);
        if (!m_host || m_closed)
            return;
    }
    // Posted without the lock, so even a queue that runs the task at once
    // finds the manager free.
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    m_host->post("speech_script_changed", [weak, recognition] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard g(self->m_mu);
            if (self->m_closed)
                return;
        }
        if (recognition)
            self->m_host->recognitionChanged();
        self->m_host->changed();
    });
}

std::optional<meetingdomain::LLMEndpoint> SpeechScriptManager::endpoint() const
{
    return m_host ? m_host->endpoint() : std::nullopt;
}

speechscript::ModelService SpeechScriptManager::modelService(const meetingdomain::LLMEndpoint& e)
{
    return speechscript::ModelService { .http = *m_services.http, .regions = *m_services.regions,
        .runner = *m_services.runner, .log = &m_modelLog, .endpoint = e.Endpoint, .apiKey = e.APIKey, .model = e.Model };
}

void SpeechScriptManager::routeModelLog(std::string_view format)
{
    if (!m_host)
        return;
    m_modelLog.set([host = m_host, format = std::string(format)](std::string_view line) {
        host->diag(core::sprintf(core::runtimeFormat(format), line));
    });
}

// ---- the record ----

std::shared_ptr<const Script> SpeechScriptManager::script() const
{
    std::lock_guard g(m_mu);
    return m_script;
}

bool SpeechScriptManager::enabled() const
{
    std::lock_guard g(m_mu);
    return m_enabled && m_script;
}

bool SpeechScriptManager::strict() const
{
    std::lock_guard g(m_mu);
    return m_strict;
}

std::vector<std::string> SpeechScriptManager::spokenLocked() const
{
    if (!m_spoken.empty())
        return m_spoken;
    if (m_script)
        return m_script->Spoken;
    return {};
}

std::vector<std::string> SpeechScriptManager::spoken() const
{
    std::lock_guard g(m_mu);
    return spokenLocked();
}

void SpeechScriptManager::setSpoken(const std::vector<std::string>& spoken)
{
    {
        std::lock_guard g(m_mu);
        if (!m_script)
            return;
        m_spoken = spoken;
    }
    saveState();
    changed(true);
}

void SpeechScriptManager::setWindows(const std::vector<std::string>& windows)
{
    {
        std::lock_guard g(m_mu);
        m_windows = windows;
    }
    saveState();
    changed(false);
}

std::vector<std::string> SpeechScriptManager::windows() const
{
    std::lock_guard g(m_mu);
    return m_windows;
}

bool SpeechScriptManager::sourceWindowLocked(std::string_view label) const
{
    if (!m_enabled || !m_script || spokenLocked().size() < 2)
        return false;
    return std::ranges::any_of(m_windows, [&](const std::string& w) { return translate::sameLanguage(w, label); });
}

bool SpeechScriptManager::sourceWindow(std::string_view label) const
{
    std::lock_guard g(m_mu);
    return sourceWindowLocked(label);
}

std::vector<std::string> SpeechScriptManager::recognitionLanguages() const
{
    std::lock_guard g(m_mu);
    if (!m_enabled || !m_script)
        return {};
    return spokenLocked();
}

std::vector<std::string> SpeechScriptManager::multiLanguageSpeech() const
{
    auto langs = recognitionLanguages();
    if (langs.size() < 2)
        return {};
    return langs;
}

std::vector<std::string> SpeechScriptManager::recognitionTerms(std::string_view label) const
{
    std::lock_guard g(m_mu);
    if (!m_enabled || !m_script)
        return {};
    auto asked = spokenLocked();
    if (asked.size() < 2)
        asked = { std::string(label) };
    std::vector<std::string> labels;
    for (const auto& a : asked) {
        std::string col = scriptLabelLocked(a);
        if (!col.empty())
            labels.push_back(std::move(col));
    }
    if (labels.empty())
        return {};
    return m_script->Terms(labels, 60);
}

std::vector<std::string> SpeechScriptManager::sourceFiles() const
{
    std::lock_guard g(m_mu);
    if (!m_script)
        return {};
    std::vector<std::string> out { baseName(m_script->Path) };
    for (const auto& f : m_extraFiles)
        out.push_back(baseName(f.Path));
    return out;
}

std::tuple<std::string, bool, bool> SpeechScriptManager::aiStatus() const
{
    std::lock_guard g(m_mu);
    return { m_aiNote, m_aiBusy, m_analyzed };
}

std::int64_t SpeechScriptManager::lastShown() const
{
    std::lock_guard g(m_mu);
    return m_lastShown;
}

void SpeechScriptManager::clear()
{
    std::vector<core::Context> cancel;
    {
        std::lock_guard g(m_mu);
        cancel = installScriptLocked(nullptr);
        m_modTime = ZeroTimeUnixNano;
        m_extraFiles.clear();
        m_analyzed = false;
        m_aiNote.clear();
        m_spoken.clear();
        m_windows.clear();
        m_enabled = false;
        m_enabledNow.store(m_enabled);
    }
    cancelAll(std::move(cancel));
    saveState();
    changed(true);
}

void SpeechScriptManager::setEnabled(bool on)
{
    bool switchedOn = false;
    {
        std::lock_guard g(m_mu);
        switchedOn = on && m_script && !m_enabled;
        m_enabled = on && m_script;
        m_enabledNow.store(m_enabled);
    }
    saveState();
    if (switchedOn)
        ensurePretranslations();
    changed(true);
}

void SpeechScriptManager::setStrict(bool on)
{
    {
        std::lock_guard g(m_mu);
        m_strict = on;
    }
    saveState();
    changed(false);
}

void SpeechScriptManager::resetProgress()
{
    {
        std::lock_guard g(m_mu);
        for (auto& [_, t] : m_trackers)
            t->Reset();
        m_lastShown = -1;
        resetFollowLocked();
    }
    changed(false);
}

// ---- trackers ----

std::string SpeechScriptManager::scriptLabelLocked(std::string_view label) const
{
    if (!m_script)
        return {};
    for (const auto& l : m_script->Langs) {
        if (l == label || translate::sameLanguage(l, label))
            return l;
    }
    return {};
}

std::shared_ptr<Tracker> SpeechScriptManager::trackerForLocked(std::string_view label)
{
    const std::string col = scriptLabelLocked(label);
    if (col.empty())
        return nullptr;
    if (auto it = m_trackers.find(col); it != m_trackers.end())
        return it->second;
    std::shared_ptr<Tracker> t = Tracker::NewTracker(m_script.get(), col);
    if (t)
        m_trackers[col] = t;
    return t;
}

std::shared_ptr<Tracker> SpeechScriptManager::trackerLocked()
{
    if (!m_host)
        return nullptr;
    return trackerForLocked(m_host->speakerLanguage());
}

void SpeechScriptManager::shownElsewhereLocked(const Tracker* tracker, const std::vector<int>& units)
{
    if (!m_script)
        return;
    for (const auto& lang : m_script->Langs) {
        auto t = trackerForLocked(lang);
        if (!t || t.get() == tracker)
            continue;
        for (int u : units)
            t->ShownElsewhere(u);
    }
}

std::shared_ptr<Tracker> SpeechScriptManager::trackerFor(std::string_view label)
{
    std::lock_guard g(m_mu);
    return trackerForLocked(label);
}

// ---- routing ----

std::string SpeechScriptManager::routedLangLocked(std::string_view current, std::string_view text) const
{
    const std::string cur(core::trimSpace(current));
    if (cur.empty() || !m_script)
        return cur;
    const std::string detected = textScriptLang(text);
    if (detected.empty() || translate::sameLanguage(detected, cur))
        return cur;
    const std::string key = translate::normalizedLangKey(cur);
    if (detected == "英语" && !isOwnScriptLang(key))
        return cur;
    if (detected == "中文" && (key == "ja" || key == "yue"))
        return cur;
    if (labelIn(detected, m_script->Langs))
        return detected;
    return cur;
}

std::string SpeechScriptManager::utteranceLanguage(std::string_view label, std::string_view text)
{
    std::lock_guard g(m_mu);
    const auto spoken = spokenLocked();
    if (!m_enabled || !m_script || spoken.size() < 2 || core::trimSpace(label).empty())
        return {};
    const std::string routed = routedLangLocked(label, text);
    for (const auto& s : spoken) {
        if (translate::sameLanguage(s, routed))
            return s;
    }
    return {};
}

bool SpeechScriptManager::looksLikeScript(std::string_view text, std::string_view label) const
{
    std::lock_guard g(m_mu);
    if (!m_enabled || !m_script)
        return false;
    // Trackers are made lazily; the cache is the manager's own, so a const
    // query may fill it.
    auto& self = const_cast<SpeechScriptManager&>(*this);
    auto tracker = self.trackerForLocked(routedLangLocked(label, text));
    if (!tracker)
        tracker = self.trackerLocked();
    if (!tracker)
        return false;
    return tracker->NearUnit(text).second >= 0.6;
}

bool SpeechScriptManager::switchFragmentLocked(std::string_view text) const
{
    if (!m_host || m_host->engine() != "azure")
        return false;
    if (!m_lastScriptFinal || m_services.clock->now() - *m_lastScriptFinal > std::chrono::seconds(7))
        return false;
    const int n = speechscript::NormLen(text);
    return core::mostlyCJK(text) ? n < 8 : n < 32;
}

bool SpeechScriptManager::switchFragment(std::string_view text) const
{
    std::lock_guard g(m_mu);
    return switchFragmentLocked(text);
}

void SpeechScriptManager::noteScriptFinal()
{
    std::lock_guard g(m_mu);
    m_lastScriptFinal = m_services.clock->now();
}

} // namespace ui
