#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::utf8 {

inline constexpr char32_t RuneError = 0xFFFD;

// Decodes the first code point of `s`. An invalid or truncated sequence
// yields RuneError with width 1, an empty input RuneError with width 0.
char32_t decode(std::string_view s, std::size_t& width);
// Decodes the last code point of `s`, with the same rules as decode.
char32_t decodeLast(std::string_view s, std::size_t& width);
void append(std::string& out, char32_t r);
std::string encode(char32_t r);

// Code points of `s`, invalid bytes as U+FFFD.
std::u32string runes(std::string_view s);
std::string fromRunes(std::u32string_view r);
std::size_t runeCount(std::string_view s);
bool valid(std::string_view s);
// `s` with every invalid byte replaced by U+FFFD.
std::string toValid(std::string_view s);

// The first n code points (all of `s` when it has fewer).
std::string_view firstRunes(std::string_view s, std::size_t n);
// The last n code points.
std::string_view lastRunes(std::string_view s, std::size_t n);
// The longest prefix of at most maxBytes bytes that does not split a character.
std::string_view cutBytes(std::string_view s, std::size_t maxBytes);

} // namespace core::utf8
