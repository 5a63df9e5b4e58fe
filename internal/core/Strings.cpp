/*
 * Trims, splits, joins, searches and lower-cases UTF-8 text. Code that must see whole characters
 * steps with utf8::decode, which reports in w how many bytes it read; find and replace work on
 * bytes, and full lower-casing goes through ICU. The trimmed views point into the caller's text,
 * which must outlive them.
 */
#include "internal/core/Strings.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"

namespace core {

bool isSpace(char32_t r)
{
    switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
        return true;
    default:
        // Up to U+00FF the cases above decide alone; the Unicode property is asked only beyond
        // that.
        return r > 0xFF && isWhiteSpaceProperty(r);
    }
}

std::string_view trimSpace(std::string_view s)
{
    while (!s.empty()) {
        std::size_t w;
        char32_t r = utf8::decode(s, w);
        // RuneError with a width of 1 marks an invalid byte, which ends the trimming.
        if (!isSpace(r) || (r == utf8::RuneError && w == 1))
            break;
        s.remove_prefix(w);
    }
    while (!s.empty()) {
        // Step back over one code point.
        std::size_t start = s.size() - 1;
        // Continuation bytes have the form 10xxxxxx. At most three are stepped over, as a UTF-8
        // character has at most four bytes.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4)
            --start;
        std::size_t w;
        char32_t r = utf8::decode(s.substr(start), w);
        // w differs from the length of the tail when those bytes are not one character, such as a
        // space followed by a stray continuation byte; trimming then stops.
        if (w != s.size() - start || !isSpace(r))
            break;
        s.remove_suffix(w);
    }
    return s;
}

std::u32string_view trimSpace(std::u32string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string collapseSpaces(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    bool pending = false;
    while (!s.empty()) {
        std::size_t w;
        char32_t r = utf8::decode(s, w);
        if (isSpace(r)) {
            // Only noted here and written before the next visible character, so runs at either end
            // leave nothing: "  a \t b " gives "a b".
            pending = true;
        } else {
            if (pending && !out.empty())
                out.push_back(' ');
            pending = false;
            out.append(s.substr(0, w));
        }
        s.remove_prefix(w);
    }
    return out;
}

std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        // Bytes of multi-byte characters lie outside this range and pass unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string toLower(std::string_view s)
{
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool containsFold(std::string_view haystack, std::string_view needle)
{
    // An empty needle is found in every haystack.
    return toLower(haystack).find(toLower(needle)) != std::string::npos;
}

std::vector<std::string> split(std::string_view s, std::string_view sep)
{
    std::vector<std::string> out;
    // An empty separator splits into characters, so empty text gives an empty list; with a real
    // separator it gives one empty part.
    if (sep.empty()) {
        while (!s.empty()) {
            std::size_t w;
            utf8::decode(s, w);
            out.emplace_back(s.substr(0, w));
            s.remove_prefix(w);
        }
        return out;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t i = s.find(sep, pos);
        if (i == std::string_view::npos) {
            out.emplace_back(s.substr(pos));
            return out;
        }
        // Empty parts are kept: "a,,b" gives "a", "" and "b".
        out.emplace_back(s.substr(pos, i - pos));
        pos = i + sep.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty match would never move pos forward, and the loop below would not end.
    if (from.empty())
        return std::string(s);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t i = s.find(from, pos);
        if (i == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        out.append(s.substr(pos, i - pos));
        out.append(to);
        // The search goes on behind the match in s, so inserted text is not searched again: "aaa"
        // with "aa" replaced by "a" gives "aa".
        pos = i + from.size();
    }
}

bool hasControlCharacter(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        // U+0080 to U+009F in UTF-8.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0)
            return true;
    }
    return false;
}

} // namespace core
