#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Reading of the small tuning files under configs/ that recognition loads at
// session start.
namespace asr {

// The text of `path` (relative to the working folder), else the embedded
// default of the same base name; nullopt when both fail.
std::optional<std::string> readConfigOrEmbedded(std::string_view path);

// Field access with the rules the settings files have always been read by:
// keys match ignoring ASCII case (the last matching key wins), a missing key
// or null leaves the value alone, and a value of the wrong type is an error
// (false) that makes the whole file count as unreadable.
bool readBoolField(const nlohmann::json& object, std::string_view name, bool& value);
bool readIntField(const nlohmann::json& object, std::string_view name, std::int64_t& value);

} // namespace asr
