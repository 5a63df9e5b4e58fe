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
    , m_record(m_root.withCancel())
{
}

SpeechScriptManager::~SpeechScriptManager() { shutdown(); }

void SpeechScriptManager::setHost(ScriptHostPort* host)
{
    auto held = hold();
    m_host = host;
}

void SpeechScriptManager::shutdown()
{
    hold()->closed = true;
    m_root.cancel();
    auto held = hold();
    held.wait(m_idle, [](const ScriptRecord& r) { return r.running == 0; });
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

void SpeechScriptManager::changed(bool recognition)
{
    if (!m_host || hold()->closed)
        return;
    // Posted without the lock, so even a queue that runs the task at once
    // finds the manager free.
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    m_host->post("speech_script_changed", [weak, recognition] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->hold()->closed)
            return;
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
    return hold()->script;
}

bool SpeechScriptManager::enabled() const
{
    auto held = hold();
    ScriptRecord& r = *held;
    return r.enabled && r.script;
}

bool SpeechScriptManager::strict() const
{
    return hold()->strict;
}

std::vector<std::string> SpeechScriptManager::spoken() const
{
    return hold()->spokenLangs();
}

void SpeechScriptManager::setSpoken(const std::vector<std::string>& spoken)
{
    {
        auto held = hold();
        ScriptRecord& r = *held;
        if (!r.script)
            return;
        r.spoken = spoken;
    }
    saveState();
    changed(true);
}

void SpeechScriptManager::setWindows(const std::vector<std::string>& windows)
{
    {
        auto held = hold();
        ScriptRecord& r = *held;
        r.windows = windows;
    }
    saveState();
    changed(false);
}

std::vector<std::string> SpeechScriptManager::windows() const
{
    return hold()->windows;
}

bool SpeechScriptManager::sourceWindow(std::string_view label) const
{
    return hold()->sourceWindow(label);
}

std::vector<std::string> SpeechScriptManager::recognitionLanguages() const
{
    auto held = hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return {};
    return r.spokenLangs();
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
    auto held = hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return {};
    auto asked = r.spokenLangs();
    if (asked.size() < 2)
        asked = { std::string(label) };
    std::vector<std::string> labels;
    for (const auto& a : asked) {
        std::string col = r.scriptLabel(a);
        if (!col.empty())
            labels.push_back(std::move(col));
    }
    if (labels.empty())
        return {};
    return r.script->Terms(labels, 60);
}

std::vector<std::string> SpeechScriptManager::sourceFiles() const
{
    auto held = hold();
    ScriptRecord& r = *held;
    if (!r.script)
        return {};
    std::vector<std::string> out { baseName(r.script->Path) };
    for (const auto& f : r.extraFiles)
        out.push_back(baseName(f.Path));
    return out;
}

std::tuple<std::string, bool, bool> SpeechScriptManager::aiStatus() const
{
    auto held = hold();
    ScriptRecord& r = *held;
    return { r.aiNote, r.aiBusy, r.analyzed };
}

std::int64_t SpeechScriptManager::lastShown() const
{
    return hold()->lastShown;
}

void SpeechScriptManager::clear()
{
    std::vector<core::Context> cancel;
    {
        auto held = hold();
        ScriptRecord& r = *held;
        cancel = r.installScript(nullptr, m_root);
        r.modTime = ZeroTimeUnixNano;
        r.extraFiles.clear();
        r.analyzed = false;
        r.aiNote.clear();
        r.spoken.clear();
        r.windows.clear();
        r.enabled = false;
        m_enabledNow.store(r.enabled);
    }
    cancelAll(std::move(cancel));
    saveState();
    changed(true);
}

void SpeechScriptManager::setEnabled(bool on)
{
    bool switchedOn = false;
    {
        auto held = hold();
        ScriptRecord& r = *held;
        switchedOn = on && r.script && !r.enabled;
        r.enabled = on && r.script;
        m_enabledNow.store(r.enabled);
    }
    saveState();
    if (switchedOn)
        ensurePretranslations();
    changed(true);
}

void SpeechScriptManager::setStrict(bool on)
{
    {
        auto held = hold();
        ScriptRecord& r = *held;
        r.strict = on;
    }
    saveState();
    changed(false);
}

void SpeechScriptManager::resetProgress()
{
    {
        auto held = hold();
        ScriptRecord& r = *held;
        for (auto& [_, t] : r.trackers)
            t->Reset();
        r.lastShown = -1;
        r.resetFollow();
    }
    changed(false);
}

// ---- trackers ----

std::shared_ptr<Tracker> SpeechScriptManager::trackerFor(std::string_view label)
{
    return hold()->trackerFor(label);
}

// ---- routing ----

std::string SpeechScriptManager::utteranceLanguage(std::string_view label, std::string_view text)
{
    auto held = hold();
    ScriptRecord& r = *held;
    const auto spoken = r.spokenLangs();
    if (!r.enabled || !r.script || spoken.size() < 2 || core::trimSpace(label).empty())
        return {};
    const std::string routed = r.routedLang(label, text);
    for (const auto& s : spoken) {
        if (translate::sameLanguage(s, routed))
            return s;
    }
    return {};
}

bool SpeechScriptManager::looksLikeScript(std::string_view text, std::string_view label) const
{
    const ScriptHostFacts facts = hostFacts();
    auto held = hold();
    ScriptRecord& r = *held;
    if (!r.enabled || !r.script)
        return false;
    // Trackers are made lazily; the record is the manager's own, so a const
    // query may fill it.
    auto tracker = r.trackerFor(r.routedLang(label, text));
    if (!tracker)
        tracker = r.speakerTracker(facts);
    if (!tracker)
        return false;
    return tracker->NearUnit(text).second >= 0.6;
}

bool SpeechScriptManager::isSwitchFragment(const ScriptRecord& r, std::string_view engine,
    std::string_view text) const
{
    if (engine != "azure")
        return false;
    if (!r.lastScriptFinal || m_services.clock->now() - *r.lastScriptFinal > std::chrono::seconds(7))
        return false;
    const int n = speechscript::NormLen(text);
    return core::mostlyCJK(text) ? n < 8 : n < 32;
}

bool SpeechScriptManager::switchFragment(std::string_view text) const
{
    const std::string engine = m_host ? m_host->engine() : std::string();
    return isSwitchFragment(*hold(), engine, text);
}

void SpeechScriptManager::noteScriptFinal()
{
    hold()->lastScriptFinal = m_services.clock->now();
}

} // namespace ui
