#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/JsonWriter.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

// The stored form of a script: a JSON object keyed by the field names, as the
// script-mode state file embeds it. Reading accepts null or a missing key as
// empty; a value of the wrong kind is an error naming the key.
namespace speechscript {

nlohmann::ordered_json scriptToJSON(const Script& script);
// A stored script of more than MaxScriptUnits units is refused, as a file
// that would give one is.
core::Result<Script> scriptFromJSON(const nlohmann::ordered_json& value);

// The script as scriptToJSON gives it, written by `w` as the value at hand.
void writeScriptJSON(core::JsonWriter& w, const Script& script);

// The same as text. Invalid UTF-8 in a field is written as U+FFFD rather than
// failing the whole save.
std::string encodeScript(const Script& script);
core::Result<Script> decodeScript(std::string_view text);

} // namespace speechscript
