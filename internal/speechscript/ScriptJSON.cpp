/*
 * Turns a Script into JSON and back. Two writers give the same keys in the same order, one
 * building an ordered_json tree and the other streaming through a JsonWriter, so a field added to
 * one has to be added to the other and to the reader. Reading goes from text to a parsed tree to
 * scriptFromJSON, where small typed readers take one key at a time and return an error naming it
 * when its kind is wrong. The first error ends the read, so no half-filled Script comes out.
 */
#include "internal/speechscript/ScriptJSON.h"

#include "internal/speechscript/BlockLimit.h"

namespace speechscript {

using Json = nlohmann::ordered_json;

namespace {

core::Error badKey(std::string_view key, std::string_view want)
{
    return core::Error("speech script: \"" + std::string(key) + "\" is not " + std::string(want));
}

// Folds a missing key and an explicit null into one nullptr, from which the readers below get
// their defaults. The pointer looks into `obj` and must not outlive it.
const Json* member(const Json& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

core::Result<std::string> readString(const Json& obj, const char* key)
{
    auto v = member(obj, key);
    if (!v)
        return std::string();
    if (!v->is_string())
        return std::unexpected(badKey(key, "a string"));
    return v->get<std::string>();
}

core::Result<std::vector<std::string>> readStrings(const Json& obj, const char* key)
{
    std::vector<std::string> out;
    auto v = member(obj, key);
    if (!v)
        return out;
    if (!v->is_array())
        return std::unexpected(badKey(key, "a list"));
    for (const auto& x : *v) {
        if (!x.is_string())
            return std::unexpected(badKey(key, "a list of strings"));
        out.push_back(x.get<std::string>());
    }
    return out;
}

// A number written as a float is refused even when it is whole: 3 passes, while 3.0 and "3" are
// errors.
core::Result<std::int64_t> readInt(const Json& obj, const char* key, std::int64_t missing)
{
    auto v = member(obj, key);
    if (!v)
        return missing;
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    return std::unexpected(badKey(key, "a whole number"));
}

// Leaves the range of Section unchecked, because the list of sections is not known here;
// scriptFromJSON checks it.
core::Result<Unit> readUnit(const Json& obj)
{
    // A null element of the list is an error here, unlike a null under a key.
    if (!obj.is_object())
        return std::unexpected(badKey("Units", "a list of objects"));
    Unit u;
    // An absent section means "no section", like the -1 of a new unit.
    u.Section = TRY(readInt(obj, "Section", -1));
    u.Row = TRY(readInt(obj, "Row", 0));
    u.Part = TRY(readInt(obj, "Part", 0));
    if (auto t = member(obj, "Text")) {
        if (!t->is_object())
            return std::unexpected(badKey("Text", "an object"));
        for (const auto& [lang, text] : t->items()) {
            // A null text leaves the language out of the unit, rather than giving it an empty
            // text.
            if (text.is_null())
                continue;
            if (!text.is_string())
                return std::unexpected(badKey("Text", "an object of strings"));
            u.Text[lang] = text.get<std::string>();
        }
    }
    return u;
}

} // namespace

Json scriptToJSON(const Script& s)
{
    // Made an array from the start, so a script without units is written as [] and not as null.
    // The empty object for Text below does the same with {}.
    Json units = Json::array();
    for (const auto& u : s.Units) {
        Json text = Json::object();
        for (const auto& [lang, t] : u.Text)
            text[lang] = t;
        // The braces become an object, not an array, because each inner list is a pair that begins
        // with a string.
        units.push_back(Json { { "Section", u.Section }, { "Row", u.Row }, { "Part", u.Part }, { "Text", std::move(text) } });
    }
    return Json {
        { "Path", s.Path },
        { "Title", s.Title },
        { "Langs", s.Langs },
        { "Sections", s.Sections },
        { "Units", std::move(units) },
        { "ByParagraph", s.ByParagraph },
        { "Spoken", s.Spoken },
    };
}

core::Result<Script> scriptFromJSON(const Json& value)
{
    if (!value.is_object())
        return core::fail("speech script: not a JSON object");
    Script s;
    s.Path = TRY(readString(value, "Path"));
    s.Title = TRY(readString(value, "Title"));
    s.Langs = TRY(readStrings(value, "Langs"));
    // Has to come before the units, whose section numbers are checked against the size of this
    // list.
    s.Sections = TRY(readStrings(value, "Sections"));
    if (auto units = member(value, "Units")) {
        if (!units->is_array())
            return std::unexpected(badKey("Units", "a list"));
        // Checked before the reserve and before a unit is read, so an oversized list is refused
        // without making room for it.
        TRY(checkUnits(units->size()));
        s.Units.reserve(units->size());
        for (const auto& u : *units) {
            // With 3 sections, the numbers 0, 1 and 2 are kept, while 3 and -7 both become -1.
            auto unit = TRY(readUnit(u));
            // Only a valid index names a section; any other stored number
            // reads as none.
            if (unit.Section < 0 || static_cast<std::uint64_t>(unit.Section) >= s.Sections.size())
                unit.Section = -1;
            s.Units.push_back(std::move(unit));
        }
    }
    if (auto b = member(value, "ByParagraph")) {
        if (!b->is_boolean())
            return std::unexpected(badKey("ByParagraph", "true or false"));
        s.ByParagraph = b->get<bool>();
    }
    s.Spoken = TRY(readStrings(value, "Spoken"));
    return s;
}

// Goes from the fields straight to the writer without a Json tree in between. Begin and end calls
// must stay paired, and the key order must stay that of scriptToJSON.
void writeScriptJSON(core::JsonWriter& w, const Script& s)
{
    w.beginObject();
    w.key("Path");
    w.text(s.Path);
    w.key("Title");
    w.text(s.Title);
    w.key("Langs");
    w.texts(s.Langs);
    w.key("Sections");
    w.texts(s.Sections);
    w.key("Units");
    w.beginArray();
    for (const auto& u : s.Units) {
        w.beginObject();
        w.key("Section");
        w.number(u.Section);
        w.key("Row");
        w.number(u.Row);
        w.key("Part");
        w.number(u.Part);
        w.key("Text");
        w.beginObject();
        for (const auto& [lang, text] : u.Text) {
            w.key(lang);
            w.text(text);
        }
        w.endObject();
        w.endObject();
    }
    w.endArray();
    w.key("ByParagraph");
    w.flag(s.ByParagraph);
    w.key("Spoken");
    w.texts(s.Spoken);
    w.endObject();
}

std::string encodeScript(const Script& script)
{
    return scriptToJSON(script).dump(-1, ' ', false, Json::error_handler_t::replace);
}

core::Result<Script> decodeScript(std::string_view text)
{
    // With exceptions turned off, malformed text gives a discarded value, which has to be tested
    // before use.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return core::fail("speech script: malformed JSON");
    return scriptFromJSON(value);
}

} // namespace speechscript
