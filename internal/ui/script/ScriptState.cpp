// speech_script.json: script mode as it was, taken back at start while the
// script files on disk are unchanged.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/JsonInteger.h"
#include "internal/speechscript/LangCheck.h"
#include "internal/speechscript/ScriptJSON.h"
#include "internal/ui/script/ScriptState.h"

#include "internal/ui/script/ScriptFunctions.h"

namespace ui {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The state file's record, as read.
struct SavedState {
    std::string path;
    std::int64_t modTime = 0;
    bool enabled = false;
    bool strict = false;
    std::map<std::string, std::vector<std::string>> pre;
    struct Edit {
        std::int64_t unit = 0;
        std::string lang;
        std::string text;
    };
    std::vector<Edit> edits;
    std::vector<SpeechScriptFile> files;
    std::optional<speechscript::Script> script;
    bool analyzed = false;
    std::vector<std::string> spoken;
    std::vector<std::string> windows;
};

std::optional<std::vector<std::string>> stringList(const Json& v)
{
    if (v.is_null())
        return std::vector<std::string> {};
    if (!v.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string())
            return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

bool decodeEdits(const Json& v, std::vector<SavedState::Edit>& out)
{
    if (!v.is_array())
        return false;
    for (const auto& e : v) {
        if (!e.is_object())
            return false;
        SavedState::Edit edit;
        auto unit = e.contains("unit") ? core::jsonInteger<std::int64_t>(e["unit"]) : std::optional<std::int64_t>(0);
        if (!unit || (e.contains("lang") && !e["lang"].is_string()) || (e.contains("text") && !e["text"].is_string()))
            return false;
        edit.unit = *unit;
        edit.lang = e.value("lang", std::string());
        edit.text = e.value("text", std::string());
        out.push_back(std::move(edit));
    }
    return true;
}

bool decodeFiles(const Json& v, std::vector<SpeechScriptFile>& out)
{
    if (!v.is_array())
        return false;
    for (const auto& f : v) {
        if (!f.is_object() || (f.contains("path") && !f["path"].is_string()))
            return false;
        SpeechScriptFile file { f.value("path", std::string()), 0 };
        if (f.contains("mod_time") && !f["mod_time"].is_null()) {
            auto t = core::jsonInteger<std::int64_t>(f["mod_time"]);
            if (!t)
                return false;
            file.ModTime = *t;
        }
        out.push_back(std::move(file));
    }
    return true;
}

// Nothing when the text is not the record: keys it does not know are
// ignored, a known key of the wrong kind refuses the whole file.
std::optional<SavedState> decodeState(const std::string& text)
{
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    SavedState s;
    auto str = [&](const char* key, std::string& out) {
        if (!j.contains(key) || j[key].is_null())
            return true;
        if (!j[key].is_string())
            return false;
        out = j[key].get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        if (!j.contains(key) || j[key].is_null())
            return true;
        if (!j[key].is_boolean())
            return false;
        out = j[key].get<bool>();
        return true;
    };
    if (!str("path", s.path) || !flag("enabled", s.enabled) || !flag("strict", s.strict)
        || !flag("analyzed", s.analyzed))
        return std::nullopt;
    if (j.contains("mod_time") && !j["mod_time"].is_null()) {
        auto v = core::jsonInteger<std::int64_t>(j["mod_time"]);
        if (!v)
            return std::nullopt;
        s.modTime = *v;
    }
    if (j.contains("pretranslations") && !j["pretranslations"].is_null()) {
        if (!j["pretranslations"].is_object())
            return std::nullopt;
        for (const auto& [lang, v] : j["pretranslations"].items()) {
            auto list = stringList(v);
            if (!list)
                return std::nullopt;
            s.pre[lang] = std::move(*list);
        }
    }
    if (j.contains("edits") && !j["edits"].is_null() && !decodeEdits(j["edits"], s.edits))
        return std::nullopt;
    if (j.contains("files") && !j["files"].is_null() && !decodeFiles(j["files"], s.files))
        return std::nullopt;
    if (j.contains("script") && !j["script"].is_null()) {
        auto script = speechscript::scriptFromJSON(j["script"]);
        if (!script)
            return std::nullopt;
        s.script = std::move(*script);
    }
    for (auto [key, out] : { std::pair { "spoken", &s.spoken }, std::pair { "windows", &s.windows } }) {
        if (!j.contains(key))
            continue;
        auto list = stringList(j[key]);
        if (!list)
            return std::nullopt;
        *out = std::move(*list);
    }
    return s;
}

// The saved files read again, the saved spoken and the current target
// languages expected in them; the main file's error when it cannot be read.
core::Result<speechscript::Script> reparseSaved(const SavedState& saved, const ScriptHostPort* host)
{
    auto parsed = parseScriptFile(saved.path);
    if (!parsed)
        return std::unexpected(parsed.error());
    std::optional<speechscript::Script> script = std::move(*parsed);
    for (const auto& f : saved.files) {
        auto more = parseScriptFile(f.Path);
        if (more)
            script = speechscript::AppendScript(&*script, &*more);
    }
    std::vector<std::string> expected = saved.spoken;
    if (host) {
        for (auto& t : host->targets())
            expected.push_back(std::move(t));
    }
    return std::move(*speechscript::ApplyExpectedLangs(&*script, expected));
}

// The appended files as restored: their saved times while the saved script
// stands, else the times they have now.
std::vector<SpeechScriptFile> restoredFiles(const std::vector<SpeechScriptFile>& saved,
    const std::vector<std::optional<std::int64_t>>& times, bool keepSavedTimes)
{
    std::vector<SpeechScriptFile> out;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SpeechScriptFile f = saved[i];
        if (!keepSavedTimes)
            f.ModTime = times[i].value_or(0);
        out.push_back(std::move(f));
    }
    return out;
}

// The state file's text of the record, which holds a script.
std::string encodeState(const ScriptRecord& r)
{
    Json j = Json::object();
    j["path"] = r.script->Path;
    j["mod_time"] = r.modTime;
    j["enabled"] = r.enabled;
    j["strict"] = r.strict;
    if (!r.pre.empty()) {
        Json pre = Json::object();
        for (const auto& [lang, list] : r.pre)
            pre[lang] = list;
        j["pretranslations"] = std::move(pre);
    }
    if (!r.edits.empty()) {
        // The map orders by unit, then by label bytes.
        Json edits = Json::array();
        for (const auto& [unit, langs] : r.edits) {
            for (const auto& [lang, text] : langs)
                edits.push_back(Json { { "unit", unit }, { "lang", lang }, { "text", text } });
        }
        j["edits"] = std::move(edits);
    }
    if (!r.extraFiles.empty()) {
        Json files = Json::array();
        for (const auto& f : r.extraFiles)
            files.push_back(Json { { "path", f.Path }, { "mod_time", f.ModTime } });
        j["files"] = std::move(files);
    }
    j["script"] = speechscript::scriptToJSON(*r.script);
    if (r.analyzed)
        j["analyzed"] = true;
    if (!r.spoken.empty())
        j["spoken"] = r.spoken;
    if (!r.windows.empty())
        j["windows"] = r.windows;
    return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace

ScriptState::ScriptState(ScriptCore& core)
    : m_core(core)
    , m_file(speechScriptStatePath(core.services().environment))
{
}

void ScriptState::save()
{
    m_file.save([this]() -> std::optional<std::string> {
        auto held = m_core.hold();
        if (!held->script || held->script->Path.empty())
            return std::nullopt;
        return encodeState(*held);
    });
}

core::Result<bool> ScriptState::restore()
{
    auto text = m_file.read();
    if (!text)
        return false;
    auto saved = decodeState(*text);
    if (!saved || saved->path.empty())
        return false;
    const auto mainTime = fileModTimeOf(saved->path);
    const std::int64_t current = mainTime.value_or(ZeroTimeUnixNano);
    bool unchanged = current == saved->modTime;
    bool fileMissing = !mainTime;
    std::vector<std::optional<std::int64_t>> fileTimes;
    for (const auto& f : saved->files) {
        fileTimes.push_back(fileModTimeOf(f.Path));
        unchanged = unchanged && fileTimes.back().value_or(0) == f.ModTime;
        fileMissing = fileMissing || !fileTimes.back();
    }
    const bool usable = saved->script && !saved->script->Units.empty();
    // A script file that is gone (moved, renamed, on an unplugged drive)
    // does not cost the saved script, its edits and pre-translations.
    const bool moved = usable && !unchanged && fileMissing;
    const bool useSaved = (unchanged || moved) && usable;
    const bool keepDerived = unchanged || moved;

    std::optional<speechscript::Script> script;
    if (useSaved) {
        script = std::move(saved->script);
        script->Path = saved->path;
    } else {
        auto reread = reparseSaved(*saved, m_core.host());
        if (!reread) {
            return std::unexpected(core::Error(
                "上次的讲稿「" + fs::path(saved->path).filename().string() + "」没有载入：" + reread.error().message(),
                reread.error()));
        }
        script = std::move(*reread);
    }
    auto ptr = std::make_shared<const speechscript::Script>(std::move(*script));
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        cancel = r.installScript(ptr, m_core.root());
        r.modTime = moved ? saved->modTime : current;
        r.analyzed = false;
        r.aiNote.clear();
        r.spoken = saved->spoken;
        r.windows = saved->windows;
        r.extraFiles = restoredFiles(saved->files, fileTimes, keepDerived);
        if (keepDerived) {
            const std::size_t units = r.script->Units.size();
            for (auto& [lang, list] : saved->pre) {
                if (list.size() == units)
                    r.pre[lang] = std::move(list);
            }
            for (const auto& e : saved->edits) {
                if (e.unit < 0 || e.unit >= static_cast<std::int64_t>(units))
                    continue;
                if (std::ranges::find(r.script->Langs, e.lang) == r.script->Langs.end())
                    continue;
                if (useSaved)
                    r.edits[e.unit][e.lang] = e.text;
                else
                    r.setScriptText(e.unit, e.lang, e.text);
            }
            r.analyzed = useSaved && saved->analyzed;
        }
        if (moved)
            r.aiNote = "原稿文件找不到了，用的是上次保存的讲稿";
        r.enabled = saved->enabled;
        m_core.enabledNow.store(r.enabled);
        r.strict = saved->strict;
    }
    ScriptCore::cancelAll(std::move(cancel));
    return true;
}

} // namespace ui
