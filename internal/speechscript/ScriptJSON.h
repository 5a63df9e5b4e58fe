#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// JSON text written a value at a time, byte for byte as nlohmann's dump
// with an indentation of two spaces writes the same values (invalid UTF-8
// in a text as U+FFFD): a large record is written without building its
// tree first. Keys and values come in order; nothing checks the nesting.
class PrettyJsonWriter {
public:
    explicit PrettyJsonWriter(std::string& out, int level = 0)
        : m_out(out)
        , m_level(level)
    {
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the next member of the open object.
    void key(std::string_view name);
    void text(std::string_view text);
    void number(std::int64_t number);
    void flag(bool flag);
    void texts(const std::vector<std::string>& texts);

    std::size_t size() const { return m_out.size(); }

private:
    void open(char bracket);
    void close(char bracket);
    // Before a value: its separator and indentation inside an array, none
    // after a key.
    void place();
    void indent(int level);

    std::string& m_out;
    int m_level;
    // Per open object or array: the members written so far.
    std::vector<std::size_t> m_counts;
    bool m_afterKey = false;
};

// The script as scriptToJSON gives it, written by `w` as the value at hand.
void writeScriptJSON(PrettyJsonWriter& w, const Script& script);

// The same as text. Invalid UTF-8 in a field is written as U+FFFD rather than
// failing the whole save.
std::string encodeScript(const Script& script);
core::Result<Script> decodeScript(std::string_view text);

} // namespace speechscript
