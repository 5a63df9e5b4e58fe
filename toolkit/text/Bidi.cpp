/*
 * Works out the order in which mixed left-to-right and right-to-left text is shown. classifyBidi
 * gives each character a class, resolveBidiLevels turns the classes into levels 0 to 2, and
 * visualRuns groups equal levels and puts the groups in display order. bidiLevels joins the first
 * two steps and stops early when no right-to-left character occurs. Classes and levels run
 * parallel to the text, one entry per character.
 */
#include "toolkit/text/Bidi.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>

namespace toolkit {

namespace {
// Texts of up to 32 characters need no heap for the class arrays.
using ClassBuf = boost::container::small_vector<BidiClass, 32>;

// Sets `rtl` for right-to-left letters and never clears it, so one flag serves a whole text.
// Arabic digits do not set it.
BidiClass baseClass(char32_t c, bool& rtl)
{
    switch (u_charDirection(UChar32(c))) {
    case U_LEFT_TO_RIGHT:
        return kBidiLTR;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
        rtl = true;
        return kBidiRTL;
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
        return kBidiNumber;
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_COMMON_NUMBER_SEPARATOR:
        return kBidiNumberSeparator;
    case U_EUROPEAN_NUMBER_TERMINATOR:
        return kBidiNumberTerminator;
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
    case U_WHITE_SPACE_NEUTRAL:
        return kBidiWhitespace;
    default:
        return kBidiNeutral;
    }
}
}

bool classifyBidi(std::u32string_view text, BidiClass* out)
{
    bool rtl = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A combining mark takes the class of the character before it, so the two are not split
        // into different runs. At the start or after whitespace it has no base and counts as
        // neutral.
        if (u_charDirection(UChar32(text[i])) == U_DIR_NON_SPACING_MARK) {
            out[i] = (i == 0 || out[i - 1] == kBidiWhitespace) ? kBidiNeutral : out[i - 1];
            continue;
        }
        out[i] = baseClass(text[i], rtl);
    }
    return rtl;
}

// `levels` must have room for one entry per class. The passes build on each other: numbers must be
// settled before neutrals, which look at them as neighbours.
void resolveBidiLevels(std::span<const BidiClass> classes, uint8_t* levels)
{
    const size_t n = classes.size();
    // The first strong character sets the paragraph direction; without one it is left to right.
    BidiClass P = kBidiLTR;
    for (auto c : classes) {
        if (c == kBidiLTR || c == kBidiRTL) {
            P = c;
            break;
        }
    }
    const uint8_t p = P == kBidiRTL ? 1 : 0;

    ClassBuf w(classes.begin(), classes.end());
    // A single separator between two numbers joins them.
    for (size_t i = 1; i + 1 < n; ++i)
        if (w[i] == kBidiNumberSeparator && w[i - 1] == kBidiNumber && w[i + 1] == kBidiNumber)
            w[i] = kBidiNumber;
    // Terminators next to a number belong to it.
    for (size_t i = 0; i < n;) {
        if (w[i] != kBidiNumberTerminator) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && w[j] == kBidiNumberTerminator)
            ++j;
        // The whole row of terminators is judged at once, so both signs in "5%%" join the number
        // although only the first touches it.
        bool touches = (i > 0 && w[i - 1] == kBidiNumber) || (j < n && w[j] == kBidiNumber);
        if (touches)
            std::fill(w.begin() + i, w.begin() + j, kBidiNumber);
        i = j;
    }
    // Numbers after a left-to-right context read left to right.
    BidiClass last = P;
    // In "abc 12" the digits become left to right. After a right-to-left letter they stay numbers
    // and get level 2 below.
    for (size_t i = 0; i < n; ++i) {
        if (w[i] == kBidiLTR || w[i] == kBidiRTL)
            last = w[i];
        else if (w[i] == kBidiNumber && last == kBidiLTR)
            w[i] = kBidiLTR;
    }
    // Neutrals take the direction of their surroundings when both sides agree.
    ClassBuf r(n);
    // Numbers still left at this point do not follow left-to-right text, so neutrals treat them as
    // right to left.
    auto strong = [](BidiClass c) { return c == kBidiNumber ? kBidiRTL : c; };
    for (size_t i = 0; i < n;) {
        BidiClass c = w[i];
        if (c == kBidiLTR || c == kBidiRTL || c == kBidiNumber) {
            r[i++] = c;
            continue;
        }
        size_t j = i;
        while (j < n && !(w[j] == kBidiLTR || w[j] == kBidiRTL || w[j] == kBidiNumber))
            ++j;
        BidiClass before = i == 0 ? P : strong(w[i - 1]);
        BidiClass after = j == n ? P : strong(w[j]);
        // A space between two right-to-left words joins them, while one between words of opposite
        // directions takes the paragraph's. The ends of the text count as the paragraph direction.
        std::fill(r.begin() + i, r.begin() + j, before == after ? before : P);
        i = j;
    }
    for (size_t i = 0; i < n; ++i) {
        switch (r[i]) {
        case kBidiNumber:
            levels[i] = 2;
            break;
        case kBidiRTL:
            levels[i] = 1;
            break;
        default:
            // Left-to-right text inside a right-to-left paragraph needs an even level above 1,
            // hence 2.
            levels[i] = p == 0 ? 0 : 2;
        }
    }
    for (size_t i = n; i > 0 && classes[i - 1] == kBidiWhitespace; --i)
        levels[i - 1] = p;
}

bool bidiLevels(std::u32string_view text, std::vector<uint8_t>& levels)
{
    levels.clear();
    ClassBuf classes(text.size());
    // False leaves `levels` empty, which means that the text needs no reordering.
    if (!classifyBidi(text, classes.data()))
        return false;
    levels.resize(text.size());
    resolveBidiLevels(classes, levels.data());
    return true;
}

// Each run keeps its logical start and end (exclusive). Only the order of runs changes; characters
// within an odd run are not reversed here.
std::vector<LevelRun> visualRuns(std::span<const uint8_t> levels)
{
    std::vector<LevelRun> runs;
    for (size_t i = 0; i < levels.size();) {
        size_t j = i;
        while (j < levels.size() && levels[j] == levels[i])
            ++j;
        runs.push_back({ int(i), int(j), levels[i] });
        i = j;
    }
    if (runs.empty())
        return runs;
    // If no level is odd, lowOdd stays at 255 and the loop below does not run.
    uint8_t high = 0, lowOdd = 255;
    for (auto& r : runs) {
        high = std::max(high, r.level);
        if (r.level % 2 == 1)
            lowOdd = std::min(lowOdd, r.level);
    }
    // From the highest level down to the lowest odd one, each stretch of runs at or above k is
    // reversed. Runs A, B, C with levels 1, 2, 1 stay put at k = 2, where B stands alone, and
    // become C, B, A at k = 1.
    for (int k = high; k >= int(lowOdd); --k) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < k) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= k)
                ++j;
            std::reverse(runs.begin() + i, runs.begin() + j);
            i = j;
        }
    }
    return runs;
}

} // namespace toolkit
