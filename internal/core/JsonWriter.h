#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Base64.h"
#include "internal/core/Utf8.h"

// JSON text written a value at a time, and texts of any bytes kept in JSON.
namespace core {

// A text of any bytes as JSON keeps it: the text itself when it is valid
// UTF-8, else {"bytes": "<Base64>"}, so a name the user gave a file in
// another encoding (GBK from an archive made on a Chinese system) comes back
// byte for byte instead of as U+FFFD.
template<class Json>
Json bytesJson(std::string_view bytes)
{
    if (utf8::valid(bytes))
        return Json(std::string(bytes));
    Json o = Json::object();
    o["bytes"] = base64Encode(bytes);
    return o;
}
// The bytes of a value bytesJson wrote (or of a plain text); nothing for
// any other value.
template<class Json>
std::optional<std::string> bytesFromJson(const Json& v)
{
    if (v.is_string())
        return v.template get<std::string>();
    if (!v.is_object() || v.size() != 1 || !v.contains("bytes") || !v["bytes"].is_string())
        return std::nullopt;
    auto raw = base64Decode(v["bytes"].template get<std::string>());
    if (!raw)
        return std::nullopt;
    return std::move(*raw);
}

// JSON text written a value at a time, byte for byte as nlohmann's dump
// with an indentation of two spaces writes the same values (invalid UTF-8
// in a text as U+FFFD; bytes() keeps any bytes): a large record is written
// without building its tree first. Keys and values come in order; nothing
// checks the nesting.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out, int level = 0)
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
    // Any bytes, as bytesJson keeps them.
    void bytes(std::string_view bytes);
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

} // namespace core
