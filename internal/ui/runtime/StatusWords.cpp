/*
 * Separates words meant for the operator from technical reasons written in English. Both public
 * functions rest on the same two steps: withoutControls cleans the text, and firstEnglish scans it
 * byte by byte for a lower-case ASCII word outside quotes. The check reports whether either step
 * finds something; the rewrite cuts the clause around each word found, as clauseOf bounds it, and
 * scans again until none is left.
 */
#include "internal/ui/runtime/StatusWords.h"

#include <algorithm>
#include <array>
#include <optional>

#include "internal/core/Utf8.h"

namespace ui {

namespace {

bool controlRune(char32_t r)
{
    // C0, DEL and C1, the line and paragraph separators, and the marks that
    // turn the direction of what follows.
    return r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029 || (r >= 0x202A && r <= 0x202E)
        || (r >= 0x2066 && r <= 0x2069);
}

std::string withoutControls(std::string_view text)
{
    const std::string valid = core::utf8::toValid(text);
    std::string out;
    out.reserve(valid.size());
    std::string_view rest = valid;
    while (!rest.empty()) {
        std::size_t width = 0;
        const char32_t r = core::utf8::decode(rest, width);
        // Without at least one byte of progress, the loop would never end.
        if (width == 0)
            width = 1;
        // One space per character, not per byte: U+2028 takes three bytes and leaves one space.
        if (controlRune(r))
            out += ' ';
        else
            out.append(rest.substr(0, width));
        rest.remove_prefix(width);
    }
    return out;
}

struct Quote {
    std::string_view open, close;
};
constexpr std::array<Quote, 4> quotes { Quote { "「", "」" }, Quote { "“", "”" }, Quote { "『", "』" }, Quote { "\"", "\"" } };

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiLower(char c) { return c >= 'a' && c <= 'z'; }
// Bytes of multi-byte characters fail this test whether char is signed or not, so Chinese text
// ends a token just as a space does.
bool tokenByte(char c) { return c > ' ' && c < 0x7F; }
bool edgePunctuation(char c)
{
    return std::string_view(".,;:!?()[]{}<>'`").find(c) != std::string_view::npos;
}
bool nameByte(char c)
{
    return (c >= '0' && c <= '9') || std::string_view("./\\_-@=%+~#&").find(c) != std::string_view::npos;
}

// Whether an ASCII token is an English word: begins with a small letter and
// holds nothing that makes it a name.
bool englishToken(std::string_view token)
{
    // The edges go first because a full stop is also a name byte: "failed." must count as the word
    // "failed", while "a.txt" keeps its inner dot and stays a name.
    while (!token.empty() && edgePunctuation(token.front()))
        token.remove_prefix(1);
    while (!token.empty() && edgePunctuation(token.back()))
        token.remove_suffix(1);
    // A single letter is too short to count as a word.
    if (token.size() < 2 || !asciiLower(token.front()))
        return false;
    bool letters = false;
    for (char c : token) {
        if (nameByte(c))
            return false;
        letters = letters || asciiLetter(c);
    }
    return letters;
}

// Where the first English word begins, quoted names skipped.
std::optional<std::size_t> firstEnglish(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        bool skipped = false;
        // A quoted span is skipped whole, whatever it holds. An opening mark with no closing one
        // skips nothing, and the text after it is scanned as usual.
        for (const auto& q : quotes) {
            if (text.substr(i).starts_with(q.open)) {
                const auto end = text.find(q.close, i + q.open.size());
                if (end != std::string_view::npos) {
                    i = end + q.close.size();
                    skipped = true;
                }
                break;
            }
        }
        if (skipped)
            continue;
        if (!tokenByte(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // Stopping at a double quote lets the next round see it as the start of a quoted name,
        // even when it touches the token before it.
        while (end < text.size() && tokenByte(text[end]) && text[end] != '"')
            ++end;
        // The token is empty when the scan stands on an unpaired double quote; step over it.
        if (end == i) {
            ++i;
            continue;
        }
        if (englishToken(text.substr(i, end - i)))
            return i;
        i = end;
    }
    return std::nullopt;
}

struct Clause {
    std::size_t begin;
    std::string_view close; // empty: to the end
};

// The clause the word at `at` belongs to: after the last separator before it.
std::optional<Clause> clauseOf(std::string_view text, std::size_t at)
{
    struct Separator {
        std::string_view text, close;
    };
    constexpr std::array<Separator, 8> separators { Separator { " - ", "" }, Separator { "：", "" },
        Separator { ": ", "" }, Separator { "（", "）" }, Separator { "(", ")" }, Separator { "，", "" },
        Separator { "；", "" }, Separator { "、", "" } };
    std::optional<Clause> best;
    for (const auto& s : separators) {
        // The search starts before the word, and the test below refuses a separator that would
        // reach into it. In "保存失败：disk full" the separator starts at byte 12 and ends at 15, where
        // the word begins, so the clause begins at 12 and the separator is cut with it.
        const auto p = text.rfind(s.text, at == 0 ? 0 : at - 1);
        if (p == std::string_view::npos || p + s.text.size() > at)
            continue;
        if (!best || p > best->begin)
            best = Clause { p, s.close };
    }
    return best;
}

} // namespace

bool statusTextReadable(std::string_view text)
{
    if (!core::utf8::valid(text))
        return false;
    if (withoutControls(text) != text)
        return false;
    return !firstEnglish(text).has_value();
}

std::string readableStatusText(std::string_view text, std::string* cut)
{
    std::string out = withoutControls(text);
    std::string removed;
    // Each round removes at least the English word it found and the note holds no ASCII letters,
    // so the loop ends.
    for (;;) {
        const auto at = firstEnglish(out);
        if (!at)
            break;
        const auto clause = clauseOf(out, *at);
        // With no separator before the word, everything from the start of the text goes.
        const std::size_t begin = clause ? clause->begin : 0;
        std::size_t end = out.size();
        if (clause && !clause->close.empty()) {
            // A bracketed clause ends at its bracket and the text behind it stays; if the bracket
            // is never closed, the cut runs to the end.
            const auto close = out.find(clause->close, *at);
            if (close != std::string::npos)
                end = close + clause->close.size();
        }
        if (!removed.empty())
            removed += " | ";
        removed += out.substr(begin, end - begin);
        // The note says where the reason went, once.
        std::string_view note = statusReasonInLog;
        const std::string before = out.substr(0, begin);
        // "保存失败（disk full）：retry later" takes two rounds: the first puts the note in place of the
        // brackets, the second cuts "：retry later" right behind that note and adds no other.
        if (before.ends_with(note))
            note = {};
        out = before + std::string(note) + out.substr(end);
    }
    if (cut)
        *cut = std::move(removed);
    return out;
}

} // namespace ui
