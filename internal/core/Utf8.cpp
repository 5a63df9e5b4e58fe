/*
 * Converts between UTF-8 bytes and code points, and counts, checks, repairs and cuts text without
 * splitting a character. decode does the strict parsing and the other readers step through the
 * text by the width it reports; append is its counterpart for writing. Bad input is not an error
 * here: decode answers RuneError with width 1, and the callers go on at the next byte.
 */
#include "internal/core/Utf8.h"

namespace core::utf8 {

char32_t decode(std::string_view s, std::size_t& width)
{
    if (s.empty()) {
        width = 0;
        return RuneError;
    }
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    // The failures below return with this width, and the full length is set only once the whole
    // sequence has passed. Non-empty input therefore gives at least 1, which is what makes the
    // callers' loops end.
    width = 1;
    if (c < 0x80)
        return c;
    std::size_t n;
    char32_t r;
    // Bounds for the second byte. Some lead bytes narrow them: after E0 a byte below A0 would
    // spell a value that fits two bytes, and after F4 one above 8F would pass U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        r = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        r = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        r = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return RuneError;
    }
    if (s.size() < 2 || b(1) < lo || b(1) > hi)
        return RuneError;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    r = (r << 6) | (b(1) & 0x3F);
    for (std::size_t i = 2; i < n; ++i) {
        if (i >= s.size() || (b(i) & 0xC0) != 0x80)
            return RuneError;
        r = (r << 6) | (b(i) & 0x3F);
    }
    width = n;
    return r;
}

char32_t decodeLast(std::string_view s, std::size_t& width)
{
    if (s.empty()) {
        width = 0;
        return RuneError;
    }
    // A sequence is at most four bytes: try the start positions from the
    // nearest lead byte backwards.
    std::size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
    for (std::size_t start = s.size(); start-- > limit;) {
        auto c = static_cast<unsigned char>(s[start]);
        if ((c & 0xC0) == 0x80)
            continue;
        std::size_t w;
        char32_t r = decode(s.substr(start), w);
        // The sequence must reach exactly to the end. In C3 A9 80 the one at C3 stops a byte
        // short, so the last byte counts as invalid on its own.
        if (start + w == s.size()) {
            width = w;
            return r;
        }
        break;
    }
    width = 1;
    return RuneError;
}

void append(std::string& out, char32_t r)
{
    // Surrogates and values past U+10FFFF have no valid encoding, and decode would reject their
    // bytes.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF))
        r = RuneError;
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (r >> 6)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (r >> 12)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (r >> 18)));
        out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

std::string encode(char32_t r)
{
    std::string s;
    append(s, r);
    return s;
}

std::u32string runes(std::string_view s)
{
    std::u32string out;
    // Enough for any input, as each code point takes at least one byte.
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t w;
        out.push_back(decode(s, w));
        s.remove_prefix(w);
    }
    return out;
}

std::string fromRunes(std::u32string_view r)
{
    std::string out;
    out.reserve(r.size());
    for (char32_t c : r)
        append(out, c);
    return out;
}

std::size_t runeCount(std::string_view s)
{
    std::size_t n = 0;
    while (!s.empty()) {
        std::size_t w;
        decode(s, w);
        s.remove_prefix(w);
        ++n;
    }
    return n;
}

bool valid(std::string_view s)
{
    while (!s.empty()) {
        std::size_t w;
        char32_t r = decode(s, w);
        // The width tells a bad byte from a RuneError properly encoded in the text, which is
        // longer than one byte.
        if (r == RuneError && w == 1)
            return false;
        s.remove_prefix(w);
    }
    return true;
}

std::string toValid(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t w;
        char32_t r = decode(s, w);
        // Each bad byte gets its own replacement, so the result can be longer than the input.
        if (r == RuneError && w == 1)
            append(out, RuneError);
        else
            out.append(s.substr(0, w));
        s.remove_prefix(w);
    }
    return out;
}

std::string_view firstRunes(std::string_view s, std::size_t n)
{
    std::size_t pos = 0;
    while (n > 0 && pos < s.size()) {
        std::size_t w;
        decode(s.substr(pos), w);
        pos += w;
        --n;
    }
    return s.substr(0, pos);
}

std::string_view lastRunes(std::string_view s, std::size_t n)
{
    std::size_t total = runeCount(s);
    if (n >= total)
        return s;
    std::size_t skip = total - n;
    return s.substr(firstRunes(s, skip).size());
}

std::string_view cutBytes(std::string_view s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t w;
        decode(s.substr(pos), w);
        // Stops before a character that would cross the limit: a two-byte character after one
        // ASCII letter is dropped whole when maxBytes is 2.
        if (pos + w > maxBytes)
            break;
        pos += w;
    }
    return s.substr(0, pos);
}

} // namespace core::utf8
