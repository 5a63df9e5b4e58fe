/*
 * Reads typed fields out of a parsed JSON object and words the errors for values of the wrong
 * type. parseObject turns text into an object, and the read overloads then fetch one field each,
 * passing forEachMatch a callback that checks the value and stores it. A null clears an optional
 * target but leaves a plain one as it was, so defaults set beforehand survive. A value of the
 * wrong type is reported without being stored.
 */
#include "internal/core/JsonFields.h"

#include <limits>

#include "internal/core/Format.h"
#include "internal/core/JsonInteger.h"
#include "internal/core/Utf8.h"

namespace core::json_fields {

namespace {

// Returns a bare std::unexpected rather than a Result, so the same call serves functions whose
// results hold different types.
std::unexpected<core::Error> typeFail(std::string_view key, const Json& v, std::string_view want)
{
    return core::fail(typeError(key, v, want));
}

// Stores the value only when jsonInteger yields one for type I. An integer it declines is reported
// as an overflow with its digits, so 3000000000 for an int is not mistaken for a wrong type; other
// values get the type error.
template<class I>
core::Result<> intValue(std::string_view key, const Json& v, I& out)
{
    if (auto i = core::jsonInteger<I>(v)) {
        out = *i;
        return {};
    }
    if (v.is_number_integer())
        return core::fail(core::sprintf("json: number %s overflows field %s", v.dump(), key));
    return typeFail(key, v, "integer");
}

template<class I>
core::Result<> readInt(const Json& obj, std::string_view key, I& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> { return v.is_null() ? core::Result<> {} : intValue(key, v, out); });
}

// Builds the list apart from the caller's target, so one bad element fails the whole field and
// leaves the target alone. A null element becomes an empty string, which keeps the positions:
// ["a", null] gives two entries.
core::Result<std::vector<std::string>> stringsValue(std::string_view key, const Json& v)
{
    if (!v.is_array())
        return typeFail(key, v, "[]string");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            return typeFail(key, e, "string");
    }
    return out;
}

} // namespace

// Folds only A to Z, whatever the locale; other bytes must match exactly, so "É" and "é" differ.
// The size check also keeps b[i] in range.
bool equalFoldAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// `key` is the name the caller asked for. A string given for an integer field "port" reads "json:
// cannot unmarshal string into field port of type integer".
core::Error typeError(std::string_view key, const Json& v, std::string_view want)
{
    return core::Error(core::sprintf("json: cannot unmarshal %s into field %s of type %s", v.type_name(), key, want));
}

core::Result<> read(const Json& obj, std::string_view key, std::optional<bool>& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        if (!v.is_boolean())
            return typeFail(key, v, "bool");
        out = v.get<bool>();
        return {};
    });
}

// With no optional to clear, a null cannot be told from an absent field afterwards: `out` keeps
// its earlier value in both cases.
core::Result<> read(const Json& obj, std::string_view key, bool& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null())
            return {};
        if (!v.is_boolean())
            return typeFail(key, v, "bool");
        out = v.get<bool>();
        return {};
    });
}

core::Result<> read(const Json& obj, std::string_view key, std::string& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null())
            return {};
        if (!v.is_string())
            return typeFail(key, v, "string");
        out = v.get<std::string>();
        return {};
    });
}

core::Result<> read(const Json& obj, std::string_view key, int& out) { return readInt(obj, key, out); }
core::Result<> read(const Json& obj, std::string_view key, std::int64_t& out) { return readInt(obj, key, out); }

core::Result<> read(const Json& obj, std::string_view key, std::optional<double>& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        // Integers pass as well, so 3 is stored as 3.0.
        if (!v.is_number())
            return typeFail(key, v, "float64");
        out = v.get<double>();
        return {};
    });
}

core::Result<> read(const Json& obj, std::string_view key, std::optional<int>& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        // Parsed into a local first, so that a failure does not leave the optional holding a value
        // that was never read.
        int i = 0;
        TRY(intValue(key, v, i));
        out = i;
        return {};
    });
}

core::Result<> read(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        out = TRY(stringsValue(key, v));
        return {};
    });
}

core::Result<> read(const Json& obj, std::string_view key, std::vector<std::string>& out)
{
    return forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null())
            return {};
        out = TRY(stringsValue(key, v));
        return {};
    });
}

// On success the result is an object, so callers can look up fields without checking its type.
// Parser exceptions end here and become errors; empty text is one of those cases, unlike a bare
// null.
core::Result<Json> parseObject(std::string_view text)
{
    Json j;
    try {
        j = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The parser quotes the bytes it stopped at, which may be part of a character.
        return core::fail(core::sprintf("invalid JSON: %s", core::utf8::toValid(e.what())));
    }
    if (!j.is_object()) {
        if (j.is_null())
            return Json::object(); // a bare null decodes into an untouched record
        return core::fail(core::sprintf("json: cannot unmarshal %s into a settings record", j.type_name()));
    }
    return j;
}

} // namespace core::json_fields
