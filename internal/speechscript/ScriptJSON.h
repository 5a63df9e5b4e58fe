#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

// The stored form of a script: a JSON object keyed by the field names, as the
// script-mode state file embeds it. Reading accepts null or a missing key as
// empty; a value of the wrong kind is an error naming the key.
namespace speechscript {

nlohmann::ordered_json scriptToJSON(const Script& script);
core::Result<Script> scriptFromJSON(const nlohmann::ordered_json& value);

// The same as text. Invalid UTF-8 in a field is written as U+FFFD rather than
// failing the whole save.
std::string encodeScript(const Script& script);
core::Result<Script> decodeScript(std::string_view text);

} // namespace speechscript
