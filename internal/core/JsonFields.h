#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/Result.h"

// Reading settings records member by member, the way the files have always
// been read: keys match ignoring ASCII case (the last matching key wins),
// unknown keys are ignored, an absent key or a null leaves the member as it
// was (a null clears an optional one), and a value of the wrong type is an
// error.
namespace core::json_fields {

using Json = nlohmann::json;

core::Result<> read(const Json& obj, std::string_view key, bool& out);
// Absent leaves it; null clears it, so "absent or null" and false stay apart.
core::Result<> read(const Json& obj, std::string_view key, std::optional<bool>& out);
core::Result<> read(const Json& obj, std::string_view key, std::string& out);
core::Result<> read(const Json& obj, std::string_view key, int& out);
core::Result<> read(const Json& obj, std::string_view key, std::int64_t& out);
// null clears the value.
core::Result<> read(const Json& obj, std::string_view key, std::optional<double>& out);
core::Result<> read(const Json& obj, std::string_view key, std::optional<int>& out);
core::Result<> read(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out);
core::Result<> read(const Json& obj, std::string_view key, std::vector<std::string>& out);

bool equalFoldAscii(std::string_view a, std::string_view b);

// Applies `fn` to every member whose key matches `key` ignoring ASCII case,
// in document order, so the last one wins. Nulls are passed on; the caller
// decides what a null means for its member. Not an object: nothing to read.
template<class Fn>
core::Result<> forEachMatch(const Json& obj, std::string_view key, Fn&& fn)
{
    if (!obj.is_object())
        return {};
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (equalFoldAscii(it.key(), key))
            TRY(fn(it.value()));
    }
    return {};
}

// "json: cannot unmarshal <type> into field <key> of type <want>".
core::Error typeError(std::string_view key, const Json& v, std::string_view want);

// Parses a whole settings text into an object; anything else is an error.
core::Result<Json> parseObject(std::string_view text);

} // namespace core::json_fields
