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
namespace asr::json_fields {

using Json = nlohmann::json;

core::Result<> read(const Json& obj, std::string_view key, bool& out);
core::Result<> read(const Json& obj, std::string_view key, std::string& out);
core::Result<> read(const Json& obj, std::string_view key, int& out);
core::Result<> read(const Json& obj, std::string_view key, std::int64_t& out);
// null clears the value.
core::Result<> read(const Json& obj, std::string_view key, std::optional<double>& out);
core::Result<> read(const Json& obj, std::string_view key, std::optional<int>& out);
core::Result<> read(const Json& obj, std::string_view key, std::optional<std::vector<std::string>>& out);
core::Result<> read(const Json& obj, std::string_view key, std::vector<std::string>& out);

// Parses a whole settings text into an object; anything else is an error.
core::Result<Json> parseObject(std::string_view text);

} // namespace asr::json_fields
