#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Utf8.h"

namespace core {

// Unicode white space as Go's strings.TrimSpace sees it.
bool isSpace(char32_t r);
std::string_view trimSpace(std::string_view s);
std::u32string_view trimSpace(std::u32string_view s);
// The runs of non-space characters of `s` joined by single spaces (leading
// and trailing white space dropped); invalid bytes are kept.
std::string collapseSpaces(std::string_view s);
std::string toLowerAscii(std::string_view s);

// `s` without the leading (trimLeftFunc) or trailing (trimRightFunc)
// characters for which pred(char32_t) holds; an invalid byte reads as
// U+FFFD.
template<class Pred>
std::string_view trimLeftFunc(std::string_view s, Pred pred)
{
    while (!s.empty()) {
        std::size_t w;
        if (!pred(utf8::decode(s, w)))
            break;
        s.remove_prefix(w);
    }
    return s;
}

template<class Pred>
std::string_view trimRightFunc(std::string_view s, Pred pred)
{
    while (!s.empty()) {
        std::size_t w;
        if (!pred(utf8::decodeLast(s, w)))
            break;
        s.remove_suffix(w);
    }
    return s;
}
// Full Unicode lower case (root locale).
std::string toLower(std::string_view s);
bool containsFold(std::string_view haystack, std::string_view needle);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Whether `s` holds a control character: C0 (NUL included), DEL, or C1
// written in UTF-8. A name that becomes a path never holds one: the system
// cuts a name at a NUL, and the others hide in what the user is shown.
bool hasControlCharacter(std::string_view s);

} // namespace core
