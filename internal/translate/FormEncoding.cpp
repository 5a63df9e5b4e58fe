/*
 * Encodes key and value fields as a form body, sorting them by key and escaping both sides.
 */
#include "internal/translate/FormEncoding.h"

#include <algorithm>

namespace translate {

std::string formEscape(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    // The bytes must be unsigned, or the shift and the comparisons would go wrong above 127. UTF-8
    // "é" is C3 A9 and becomes "%C3%A9".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string encodeForm(std::vector<std::pair<std::string, std::string>> fields)
{
    // The stable sort keeps fields with the same key in the order the caller gave them.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty())
            out.push_back('&');
        out += formEscape(k);
        out.push_back('=');
        out += formEscape(v);
    }
    return out;
}

} // namespace translate
