/*
 * Copies members of a JSON object into typed fields and reports a mismatch as an error result
 * instead of an exception. parseObject makes the object, then one read call per field picks the
 * overload by the field's type. A missing member leaves the field as it was, so defaults set
 * beforehand survive. Null does the same for plain fields but clears optional ones.
 */
#include "internal/asr/JsonFields.h"

#include <limits>

#include "internal/core/Format.h"

namespace asr::json_fields {

namespace {

// Folds missing and null into nullptr. The pointer refers into obj, so it lasts only as long as
// obj is alive and unchanged.
const Json* member(const Json& obj, std::string_view key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::unexpected<core::Error> typeError(std::string_view key, const Json& v, std::string_view want)
{
    return core::fail(core::sprintf("json: cannot unmarshal %s into field %s of type %s", v.type_name(), key, want));
}

template<class I>
core::Result<> readInt(const Json& obj, std::string_view key, I& out)
{
    auto v = member(obj, key);
    if (!v)
        return {};
    // The unsigned case has to come first: the library also counts unsigned numbers as integers,
    // and one above the int64 range would wrap if read as signed. Reading 3000000000 into an int
    // stops here, since it exceeds 2147483647.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            return core::fail(core::sprintf("json: number %d overflows field %s", u, key));
        out = static_cast<I>(u);
        return {};
    }
    if (v->is_number_integer()) {
        auto i = v->get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) || i > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
            return core::fail(core::sprintf("json: number %d overflows field %s", i, key));
        out = static_cast<I>(i);
        return {};
    }
    // Fractional notation ends up here too: 16000.0 is stored as a float and refused.
    return typeError(key, *v, "integer");
}

core::Result<std::vector<std::string>> readStrings(std::string_view key, const Json& v)
{
    if (!v.is_array())
        return typeError(key, v, "[]string");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        // A null element becomes an empty string, so the list keeps its length and positions.
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            return typeError(key, e, "string");
    }
    return out;
}

} // namespace

core::Result<> read(const Json& obj, std::string_view key, bool& out)
{
    auto v = member(obj, key);
    if (!v)
        return {};
    if (!v->is_boolean())
        return typeError(key, *v, "bool");
    out = v->get<bool>();
    return {};
}

core::Result<> read(const Json& obj, std::string_view key, std::string& out)
{
    auto v = member(obj, key);
    if (!v)
        return {};
    if (!v->is_string())
        return typeError(key, *v, "string");
    out = v->get<std::string>();
    return {};
}

core::Result<> read(const Json& obj, std::string_view key, int& out) { return readInt(obj, key, out); }
core::Result<> read(const Json& obj, std::string_view key, std::int64_t& out) { return readInt(obj, key, out); }

core::Result<> read(const Json& obj, std::string_view key, std::optional<double>& out)
{
    // Looks the member up directly because member() would hide the difference between missing,
    // which keeps the old value, and null, which clears it.
    auto it = obj.find(key);
    if (it == obj.end())
        return {};
    if (it->is_null()) {
        out.reset();
        return {};
    }
    // Whole numbers are accepted as well, so 1 reads as 1.0.
    if (!it->is_number())
        return typeError(key, *it, "float64");
    out = it->get<double>();
    return {};
}

core::Result<> read(const Json& obj, std::string_view key, std::optional<int>& out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return {};
    if (it->is_null()) {
        out.reset();
        return {};
    }
    // Reads into a local first, so an overflow or type error leaves the old value in place.
    int v = 0;
    TRY(readInt(obj, key, v));
    out = v;
    return {};
}

core::Result<> read(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return {};
    // Null clears the list, while [] sets one that is present but empty.
    if (it->is_null()) {
        out.reset();
        return {};
    }
    out = TRY(readStrings(key, *it));
    return {};
}

core::Result<> read(const Json& obj, std::string_view key, std::vector<std::string>& out)
{
    auto v = member(obj, key);
    if (!v)
        return {};
    // The list is replaced as a whole and only on success; one bad element leaves the old content
    // untouched.
    out = TRY(readStrings(key, *v));
    return {};
}

core::Result<Json> parseObject(std::string_view text)
{
    Json j;
    // The parser reports bad syntax by throwing; it is caught here so that callers deal with
    // results only.
    try {
        j = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return core::fail(core::sprintf("invalid JSON: %s", e.what()));
    }
    if (!j.is_object()) {
        if (j.is_null())
            return Json::object(); // a bare null decodes into an untouched record
        return core::fail(core::sprintf("json: cannot unmarshal %s into a settings record", j.type_name()));
    }
    return j;
}

} // namespace asr::json_fields
