/*
 * Tests and repairs short pieces of recognized or translated text. sanitizeTranslationChunk mends
 * the encoding and passes the result to collapseExcessiveRepeatUnits, which asks detectRepeatUnit
 * at each position whether a run starts there. The filler tests build on each other: a sequence is
 * cut into pieces and each piece is judged as an utterance. Work on characters is done on decoded
 * code points, so lengths and limits count characters, not bytes.
 */
#include "internal/translate/TextHelpers.h"

#include <algorithm>
#include <array>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/Mojibake.h"

namespace translate {

namespace {

// The marks trimmed from a possible filler utterance and at which a filler
// sequence is split (with space; the sequence also splits at tab and line
// breaks).
constexpr std::u32string_view fillerEdgeMarks = U"，,。.!！？?；;：:、 ";

bool isFillerEdge(char32_t r) { return fillerEdgeMarks.find(r) != std::u32string_view::npos; }

} // namespace

bool hasSentenceEnd(std::string_view text)
{
    text = core::trimSpace(text);
    if (text.empty())
        return false;
    std::size_t w;
    char32_t last = core::utf8::decodeLast(text, w);
    return std::u32string_view(U"。！？.!?").find(last) != std::u32string_view::npos;
}

std::string sanitizeTranslationChunk(std::string_view text)
{
    std::string repaired = textfix::FixMojibake(text);
    std::string clean;
    clean.reserve(repaired.size());
    for (std::string_view rest = repaired; !rest.empty();) {
        std::size_t w;
        char32_t r = core::utf8::decode(rest, w);
        if (r != core::utf8::RuneError) // an invalid byte or a real U+FFFD
            clean.append(rest.substr(0, w));
        rest.remove_prefix(w);
    }
    // Collapsing comes after the removal, so a broken byte between two copies no longer hides a
    // repeat.
    return collapseExcessiveRepeatUnits(clean);
}

bool repeatUnitEligible(std::u32string_view unit)
{
    if (unit.empty())
        return false;
    bool hasLetter = false;
    for (char32_t r : unit) {
        if (core::isSpace(r) || core::isPunct(r) || core::isDecimalDigit(r))
            return false;
        if (core::isLetter(r) || core::isHanOrKana(r))
            hasLetter = true;
    }
    // Only the unit of one character is refused. Six 哈 in a row fail at length 1 but pass at
    // length 2 as three copies of 哈哈, and so collapse to 哈哈.
    if (unit.size() == 1 && core::isHanOrKana(unit[0]))
        return false;
    return hasLetter;
}

std::pair<std::size_t, std::size_t> detectRepeatUnit(std::u32string_view chars, std::size_t start, std::size_t largestUnit)
{
    if (start >= chars.size())
        return { 0, 0 };
    std::u32string_view rest = chars.substr(start);
    if (rest.size() <= 5)
        return { 0, 0 };
    // A unit must fit three times into what is left, so 12 characters allow units of up to 4.
    // Shorter units are tried first: "hahahahahaha" gives (2, 6) for "ha", not (4, 3) for "haha".
    const std::size_t longest = std::min(std::max<std::size_t>(largestUnit, 1), rest.size() / 3);
    for (std::size_t len = 1; len <= longest; ++len) {
        std::u32string_view unit = rest.substr(0, len);
        // Counting first is cheap (it stops at the first differing
        // character) and rarely finds 3 copies, so the class tests of
        // eligibility run seldom; the answer is the same.
        std::size_t copies = 1;
        while ((copies + 1) * len <= rest.size() && rest.substr(copies * len, len) == unit)
            ++copies;
        if (copies >= 3 && repeatUnitEligible(unit))
            return { len, copies };
    }
    return { 0, 0 };
}

std::string collapseExcessiveRepeatUnits(std::string_view text)
{
    text = core::trimSpace(text);
    if (text.empty())
        return {};
    std::u32string chars = core::utf8::runes(text);
    if (chars.size() < 6)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    bool collapsed = false;
    // A run is written once and skipped whole: "okokok!" finds (2, 3) at 0, writes "ok", goes on
    // at 6 and ends as "ok!".
    for (std::size_t i = 0; i < chars.size();) {
        auto [len, copies] = detectRepeatUnit(chars, i, 8);
        if (copies >= 3) {
            for (std::size_t k = 0; k < len; ++k)
                core::utf8::append(out, chars[i + k]);
            i += len * copies;
            collapsed = true;
        } else {
            core::utf8::append(out, chars[i]);
            ++i;
        }
    }
    // Without a collapse the trimmed input itself is returned, not its re-encoded characters.
    return collapsed ? out : std::string(text);
}

bool isLikelyFillerUtterance(std::string_view text)
{
    text = core::trimSpace(text);
    if (text.empty())
        return true;
    std::u32string chars = core::utf8::runes(text);
    std::u32string_view rest(chars);
    while (!rest.empty() && isFillerEdge(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && isFillerEdge(rest.back()))
        rest.remove_suffix(1);
    // Nothing but marks and spaces counts as filler, like an empty text.
    if (rest.empty())
        return true;
    if (rest.size() == 1 && std::u32string_view(U"呬哎哦唉啊嗯").find(rest[0]) != std::u32string_view::npos)
        return true;
    static constexpr std::array<std::string_view, 7> words { "ah", "er", "oh", "uh", "um", "hmm", "mmm" };
    std::string lower = core::toLowerSimple(core::utf8::fromRunes(rest));
    if (std::find(words.begin(), words.end(), lower) != words.end())
        return true;
    // In up to four characters one hesitation character is enough, so 啊对 counts as filler. Longer
    // texts may contain such a character in real speech and are kept.
    if (rest.size() > 4)
        return false;
    return rest.find_first_of(U"嗯呃啊哎") != std::u32string_view::npos;
}

bool isLikelyFillerSequence(std::string_view text)
{
    text = core::trimSpace(text);
    if (text.empty())
        return true;
    std::u32string chars = core::utf8::runes(text);
    auto isSplit = [](char32_t r) { return isFillerEdge(r) || r == U'\t' || r == U'\r' || r == U'\n'; };
    int pieces = 0;
    for (std::size_t i = 0; i < chars.size();) {
        if (isSplit(chars[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < chars.size() && !isSplit(chars[j]))
            ++j;
        // The count is raised before the test, so a ninth piece fails without being examined. "嗯，啊
        // um" has three pieces and passes.
        if (++pieces > 8 || !isLikelyFillerUtterance(core::utf8::fromRunes(std::u32string_view(chars).substr(i, j - i))))
            return false;
        i = j;
    }
    // A text of marks alone has no pieces and gives false, whereas a blank text has already given
    // true.
    return pieces > 0;
}

bool isWindowSuppressedTranslationText(std::string_view text)
{
    // Only this exact opening counts after trimming; the same words later in the text do not
    // suppress it.
    return core::trimSpace(text).starts_with("(翻译失败:");
}

} // namespace translate
