/*
 * Appends JSON to a string the caller owns, one value at a time. Values pass through place(),
 * which writes the separator and indentation unless key() has just done so. m_counts keeps a
 * member count per open bracket, and m_afterKey tells the next value that its place is already
 * made.
 */
#include "internal/core/JsonWriter.h"

#include <nlohmann/json.hpp>

namespace core {

using WriterJson = nlohmann::ordered_json;

void JsonWriter::indent(int level)
{
    m_out.append(static_cast<std::size_t>(2 * level), ' ');
}

void JsonWriter::place()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_counts.empty())
        return;
    // A count of 0 gives a bare line break; the second member finds 1 and gets a comma first.
    m_out += m_counts.back()++ == 0 ? "\n" : ",\n";
    indent(m_level);
}

void JsonWriter::open(char bracket)
{
    place();
    m_out += bracket;
    m_counts.push_back(0);
    ++m_level;
}

void JsonWriter::close(char bracket)
{
    const std::size_t members = m_counts.back();
    m_counts.pop_back();
    --m_level;
    // An empty container closes on the same line, as [] or {}.
    if (members > 0) {
        m_out += '\n';
        indent(m_level);
    }
    m_out += bracket;
}

void JsonWriter::key(std::string_view name)
{
    m_out += m_counts.back()++ == 0 ? "\n" : ",\n";
    indent(m_level);
    m_out += WriterJson(name).dump(-1, ' ', false, WriterJson::error_handler_t::replace);
    m_out += ": ";
    m_afterKey = true;
}

void JsonWriter::text(std::string_view text)
{
    place();
    // The library's own escaping, so the text is what its dump would give.
    m_out += WriterJson(text).dump(-1, ' ', false, WriterJson::error_handler_t::replace);
}

void JsonWriter::bytes(std::string_view bytes)
{
    // Anything but valid UTF-8 becomes an object, because text() would replace the bad bytes.
    if (utf8::valid(bytes)) {
        text(bytes);
        return;
    }
    beginObject();
    key("bytes");
    text(base64Encode(bytes));
    endObject();
}

void JsonWriter::number(std::int64_t number)
{
    place();
    m_out += std::to_string(number);
}

void JsonWriter::flag(bool flag)
{
    place();
    m_out += flag ? "true" : "false";
}

void JsonWriter::texts(const std::vector<std::string>& texts)
{
    beginArray();
    for (const auto& t : texts)
        text(t);
    endArray();
}

} // namespace core
