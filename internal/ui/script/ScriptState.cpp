// speech_script.json: script mode as it was, taken back at start while the
// script files on disk are unchanged.
#include <algorithm>
#include <filesystem>
#include <variant>

#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/JsonInteger.h"
#include "internal/core/JsonWriter.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/LangCheck.h"
#include "internal/speechscript/ScriptJSON.h"
#include "internal/ui/script/ScriptState.h"
#include "internal/ui/runtime/FileWords.h"

#include "internal/core/Strings.h"
#include "internal/ui/script/ScriptFunctions.h"
#include "internal/ui/script/ScriptUnitText.h"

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
        if (!f.is_object())
            return false;
        SpeechScriptFile file { {}, 0 };
        if (f.contains("path") && !f["path"].is_null()) {
            auto path = core::bytesFromJson(f["path"]);
            if (!path)
                return false;
            file.Path = std::move(*path);
        }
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

// Counts the units of the saved script as the text is read, without a
// tree, and stops the reading once they pass MaxScriptUnits: a state of
// millions of units is refused before any of them is made. (A parse with a
// callback that drops them would cost the square of their number: the
// library looks for a dropped value through the whole array after each.)
class UnitCounter {
public:
    bool over() const { return m_units > speechscript::MaxScriptUnits; }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name)
    {
        if (m_depth >= 1 && m_depth <= 2)
            m_keys[static_cast<std::size_t>(m_depth)] = name;
        return true;
    }
    // A unit: an object right inside the array under "script", "Units".
    bool end_object()
    {
        if (m_depth == 4 && m_keys[1] == "script" && m_keys[2] == "Units")
            ++m_units;
        return close() && !over();
    }
    template<class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&)
    {
        return false;
    }

private:
    bool open()
    {
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    std::string m_keys[3];
    std::size_t m_units = 0;
};

const core::Error ErrNotAState { "内容不是讲稿状态" };

// The record of the text. Keys it does not know are ignored; a known key
// of the wrong kind refuses the whole file.
core::Result<SavedState> decodeState(const std::string& text)
{
    UnitCounter counter;
    Json::sax_parse(text, &counter);
    if (counter.over())
        return std::unexpected(speechscript::ErrTooManyUnits);
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::exception& e) {
        return core::fail(core::utf8::toValid(e.what()));
    }
    if (!j.is_object())
        return std::unexpected(ErrNotAState);
    SavedState s;
    auto flag = [&](const char* key, bool& out) {
        if (!j.contains(key) || j[key].is_null())
            return true;
        if (!j[key].is_boolean())
            return false;
        out = j[key].get<bool>();
        return true;
    };
    if (!flag("enabled", s.enabled) || !flag("strict", s.strict) || !flag("analyzed", s.analyzed))
        return std::unexpected(ErrNotAState);
    // The script's path is the user's file name, kept byte for byte.
    if (j.contains("path") && !j["path"].is_null()) {
        auto path = core::bytesFromJson(j["path"]);
        if (!path)
            return std::unexpected(ErrNotAState);
        s.path = std::move(*path);
    }
    if (j.contains("mod_time") && !j["mod_time"].is_null()) {
        auto v = core::jsonInteger<std::int64_t>(j["mod_time"]);
        if (!v)
            return std::unexpected(ErrNotAState);
        s.modTime = *v;
    }
    if (j.contains("pretranslations") && !j["pretranslations"].is_null()) {
        if (!j["pretranslations"].is_object())
            return std::unexpected(ErrNotAState);
        for (const auto& [lang, v] : j["pretranslations"].items()) {
            auto list = stringList(v);
            if (!list)
                return std::unexpected(ErrNotAState);
            s.pre[lang] = std::move(*list);
        }
    }
    if (j.contains("edits") && !j["edits"].is_null() && !decodeEdits(j["edits"], s.edits))
        return std::unexpected(ErrNotAState);
    if (j.contains("files") && !j["files"].is_null() && !decodeFiles(j["files"], s.files))
        return std::unexpected(ErrNotAState);
    if (j.contains("script") && !j["script"].is_null())
        s.script = TRY(speechscript::scriptFromJSON(j["script"]));
    for (auto [key, out] : { std::pair { "spoken", &s.spoken }, std::pair { "windows", &s.windows } }) {
        if (!j.contains(key))
            continue;
        auto list = stringList(j[key]);
        if (!list)
            return std::unexpected(ErrNotAState);
        *out = std::move(*list);
    }
    if (s.path.empty())
        return core::fail("没有讲稿的路径");
    return s;
}

// A script file of the saved state that does not read now: its name and
// why.
struct UnreadScript {
    std::string name;
    core::Error why;
};

// The saved files read again, the saved spoken and the current target
// languages expected in them; the first file that cannot be read, when one
// cannot (an appended file that would take the script past its cap is left
// out).
std::variant<speechscript::Script, UnreadScript> reparseSaved(const SavedState& saved, const ScriptHostPort* host,
    const std::stop_token& stop)
{
    auto parsed = parseScriptFile(saved.path, stop);
    if (!parsed)
        return UnreadScript { fs::path(saved.path).filename().string(), parsed.error() };
    std::optional<speechscript::Script> script = std::move(*parsed);
    for (const auto& f : saved.files) {
        auto more = parseScriptFile(f.Path, stop);
        if (!more)
            return UnreadScript { fs::path(f.Path).filename().string(), more.error() };
        if (more->Units.size() <= speechscript::MaxScriptUnits - script->Units.size())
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

// The state file's text of the record, which holds a script: written as it
// goes, with no tree of the whole record. A script past the cap its reader
// takes is refused, and so is a text past the reader's byte cap.
core::Result<std::string> encodeState(const ScriptRecord& r)
{
    TRY(speechscript::checkUnits(r.script->Units.size()));
    std::string out;
    core::JsonWriter w(out);
    w.beginObject();
    w.key("path");
    w.bytes(r.script->Path);
    w.key("mod_time");
    w.number(r.modTime);
    w.key("enabled");
    w.flag(r.enabled);
    w.key("strict");
    w.flag(r.strict);
    if (!r.pre.empty()) {
        w.key("pretranslations");
        w.beginObject();
        for (const auto& [lang, list] : r.pre) {
            w.key(lang);
            w.texts(list);
        }
        w.endObject();
    }
    if (!r.edits.empty()) {
        // The map orders by unit, then by label bytes.
        w.key("edits");
        w.beginArray();
        for (const auto& [unit, langs] : r.edits) {
            for (const auto& [lang, text] : langs) {
                w.beginObject();
                w.key("unit");
                w.number(unit);
                w.key("lang");
                w.text(lang);
                w.key("text");
                w.text(text);
                w.endObject();
            }
        }
        w.endArray();
    }
    if (!r.extraFiles.empty()) {
        w.key("files");
        w.beginArray();
        for (const auto& f : r.extraFiles) {
            w.beginObject();
            w.key("path");
            w.bytes(f.Path);
            w.key("mod_time");
            w.number(f.ModTime);
            w.endObject();
        }
        w.endArray();
    }
    w.key("script");
    speechscript::writeScriptJSON(w, *r.script);
    if (r.analyzed) {
        w.key("analyzed");
        w.flag(true);
    }
    if (!r.spoken.empty()) {
        w.key("spoken");
        w.texts(r.spoken);
    }
    if (!r.windows.empty()) {
        w.key("windows");
        w.texts(r.windows);
    }
    w.endObject();
    if (out.size() > MaxScriptStateBytes)
        return std::unexpected(ErrScriptStateTooLarge);
    return out;
}

// The state a file holds, refused in the operator's words where its own
// reasons are the operator's already.
core::Result<SavedState> readState(const std::string& text)
{
    auto decoded = decodeState(text);
    if (!decoded && (decoded.error().is(ErrNotAState) || decoded.error().is(speechscript::ErrTooManyUnits)))
        return core::fail(core::refuse(decoded.error(), { decoded.error().message() }));
    return decoded;
}

// A state that did not come back, and what the operator hears of it.
ScriptRestore setAside(std::optional<core::UnreadFile> unread)
{
    ScriptRestore r;
    r.unread = std::move(unread);
    if (r.unread) {
        const auto words = unreadWords(*r.unread);
        r.notice = "上次保存的讲稿状态没有载入：" + words.why + "。" + words.todo;
    }
    return r;
}

} // namespace

ScriptState::ScriptState(ScriptCore& core)
    : m_core(core)
    , m_file(speechScriptStatePath(core.services().environment), [](std::string text) -> core::Result<> {
        TRY(readState(text));
        return {};
    })
{
}

void ScriptState::save()
{
    // The start's re-read of the script files is under way: the file keeps
    // the state that re-read takes back.
    if (m_core.hold()->restoring)
        return;
    std::optional<core::UnreadFile> aside;
    auto saved = m_file.save(
        [this]() -> core::Result<std::optional<std::string>> {
            auto held = m_core.hold();
            if (!held->script || held->script->Path.empty())
                return std::nullopt;
            return encodeState(*held);
        },
        &aside);
    std::string note;
    if (!saved) {
        // A state the user put back while the program ran is theirs: it
        // stays, and this run's change is said not to be saved.
        note = "讲稿没有保存：" + fileFailureWords(saved.error())
            + (saved.error().is(core::ErrChangedOnDisk) ? "（下次启动时载入那份）" : "（上次保存的留着）");
        m_core.diag(core::sprintf("speech_script_save_failed err=%q", saved.error().message()));
    }
    if (aside) {
        m_core.diag(core::sprintf("speech_script_set_aside path=%q cause=%q", aside->path.string(), aside->cause));
        m_core.tell("讲稿状态文件 " + setAsideWords(*aside));
    }
    bool changed = false;
    {
        auto held = m_core.hold();
        changed = held->stateNote != note;
        held->stateNote = note;
    }
    // Every failed save is told, also one like the last: the operator
    // acted again and must know it did not stick; the first save that
    // sticks lets the failure go.
    if (!saved || changed)
        m_core.tellSave(note);
}

// What restore() found in the state file and on disk.
struct ScriptState::Found {
    SavedState saved;
    // The main file's time now (the zero time's value when unreadable), and
    // each appended file's.
    std::int64_t current = 0;
    std::vector<std::optional<std::int64_t>> fileTimes;
    bool unchanged = false;
    bool fileMissing = false;
    // The files read again, when they were.
    std::optional<std::variant<speechscript::Script, UnreadScript>> reread;
};

struct ScriptRestorePending {
    ScriptState::Found found;
    // Another script installed since changes the record's count of
    // installs, and cancels this context.
    std::uint64_t generation = 0;
    core::Context scriptCtx;
};

namespace {

// A script of at least one unit.
bool usableScript(const std::optional<speechscript::Script>& script) { return script && !script->Units.empty(); }

} // namespace

ScriptRestore ScriptState::restore()
{
    std::optional<SavedState> saved;
    const auto read = m_file.read([&](std::string text) -> core::Result<> {
        saved = TRY(readState(text));
        return {};
    });
    if (read == core::UserFile::Found::Missing)
        return {};
    if (read == core::UserFile::Found::Unread)
        return setAside(m_file.unread());
    Found found;
    found.saved = std::move(*saved);
    const auto mainTime = fileModTimeOf(found.saved.path);
    found.current = mainTime.value_or(ZeroTimeUnixNano);
    found.unchanged = found.current == found.saved.modTime;
    found.fileMissing = !mainTime;
    for (const auto& f : found.saved.files) {
        found.fileTimes.push_back(fileModTimeOf(f.Path));
        found.unchanged = found.unchanged && found.fileTimes.back().value_or(0) == f.ModTime;
        found.fileMissing = found.fileMissing || !found.fileTimes.back();
    }
    // The saved script stands while the files are unchanged or one is
    // gone; otherwise they are read again, later and off this thread.
    if (usableScript(found.saved.script) && (found.unchanged || found.fileMissing))
        return install(found, std::nullopt);
    const std::string reading = core::sprintf("正在读取「%s」…", fs::path(found.saved.path).filename().string());
    auto held = m_core.hold();
    ScriptRecord& r = *held;
    r.restoring = true;
    r.aiNote = reading;
    auto pending = std::make_shared<ScriptRestorePending>(std::move(found), r.nextID, r.scriptCtx);
    return ScriptRestore { .reread = std::move(pending) };
}

ScriptRestore ScriptState::reread(ScriptRestorePending& pending, std::stop_token stop)
{
    // Stopped by the quit, or by another script taking this one's place.
    std::stop_source ended;
    std::stop_callback onQuit(stop, [&ended] { ended.request_stop(); });
    std::stop_callback onReplaced(pending.scriptCtx.token(), [&ended] { ended.request_stop(); });
    Found& found = pending.found;
    found.reread = reparseSaved(found.saved, m_core.host(), ended.get_token());
    if (ended.stop_requested())
        return {};
    return install(found, pending.generation);
}

ScriptRestore ScriptState::install(Found& f, std::optional<std::uint64_t> generation)
{
    SavedState* saved = &f.saved;
    const std::int64_t current = f.current;
    const std::vector<std::optional<std::int64_t>>& fileTimes = f.fileTimes;
    const bool unchanged = f.unchanged;
    const bool fileMissing = f.fileMissing;
    const bool usable = usableScript(saved->script);
    // The files read again when they changed and all are there.
    std::optional<std::variant<speechscript::Script, UnreadScript>> reread = std::move(f.reread);
    const UnreadScript* unreadFile = reread ? std::get_if<UnreadScript>(&*reread) : nullptr;
    // A script file that is gone (moved, renamed, on an unplugged drive) or
    // no longer reads (replaced by something else) does not cost the saved
    // script, its edits and pre-translations.
    const bool moved = usable && !unchanged && (fileMissing || unreadFile);
    const bool useSaved = (unchanged || moved) && usable;
    const bool keepDerived = unchanged || moved;

    std::optional<speechscript::Script> script;
    std::string notice;
    if (useSaved) {
        script = std::move(saved->script);
        script->Path = saved->path;
        if (unreadFile)
            notice = "讲稿文件「" + unreadFile->name + "」读不了（" + unreadFile->why.message() + "），用的是上次保存的讲稿";
    } else {
        if (const auto* bad = std::get_if<UnreadScript>(&*reread)) {
            // Neither the files nor a saved copy give the script back: the
            // state goes aside whole, for the operator to take back later
            // (unless another script took its place meanwhile).
            if (generation) {
                auto held = m_core.hold();
                ScriptRecord& r = *held;
                if (r.nextID != *generation || r.closed)
                    return {};
                r.restoring = false;
                r.aiNote.clear();
            }
            auto unread = m_file.refuse(core::refuse(bad->why,
                { "它记着的讲稿「" + bad->name + "」读不了（" + bad->why.message() + "），也没有保存的讲稿可用" }));
            return setAside(unread);
        }
        script = std::move(std::get<speechscript::Script>(*reread));
    }
    // The saved edits, each where it still fits the script: with the saved
    // script they are in its text already; a script read anew takes them
    // here, on the one copy, before it is shared.
    std::map<std::int64_t, std::map<std::string, std::string>> edits;
    if (keepDerived) {
        const std::size_t units = script->Units.size();
        for (const auto& e : saved->edits) {
            if (e.unit < 0 || e.unit >= static_cast<std::int64_t>(units))
                continue;
            if (std::ranges::find(script->Langs, e.lang) == script->Langs.end())
                continue;
            if (useSaved) {
                edits[e.unit][e.lang] = e.text;
                continue;
            }
            auto& unit = script->Units[static_cast<std::size_t>(e.unit)];
            const std::string trimmed(core::trimSpace(e.text));
            if (trimmed == core::trimSpace(scriptUnitText(unit, e.lang)))
                continue;
            unit.Text[e.lang] = trimmed;
            edits[e.unit][e.lang] = trimmed;
        }
    }
    auto ptr = std::make_shared<const speechscript::Script>(std::move(*script));
    std::vector<core::Context> cancel;
    {
        auto held = m_core.hold();
        ScriptRecord& r = *held;
        if (generation && (r.nextID != *generation || r.closed))
            return {};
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
            r.edits = std::move(edits);
            r.analyzed = useSaved && saved->analyzed;
        }
        if (moved)
            r.aiNote = notice.empty() ? std::string("原稿文件找不到了，用的是上次保存的讲稿") : notice;
        r.enabled = saved->enabled;
        m_core.enabledNow.store(r.enabled);
        r.strict = saved->strict;
    }
    ScriptCore::cancelAll(std::move(cancel));
    return ScriptRestore { .restored = true, .notice = notice };
}

} // namespace ui
