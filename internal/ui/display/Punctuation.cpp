/*
 * Shortens runs of same-class punctuation to their first character and trims the text at both
 * ends.
 */
#include "internal/ui/display/Punctuation.h"

#include "internal/core/Strings.h"
#include "internal/ui/subtitles/AudienceDisplay.h"

namespace ui {

namespace {

bool isCJKLetter(char32_t r)
{
    // Common ideographs, hiragana with katakana, and Hangul syllables; ideographs in the extension
    // blocks aren't matched.
    return (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x3040 && r <= 0x30FF) || (r >= 0xAC00 && r <= 0xD7AF);
}

} // namespace

bool needsPunctuationCollapse(std::string_view text)
{
    for (char32_t r : core::utf8::runes(text)) {
        if (isCJKLetter(r) || punctuationClass(r) != 0)
            return true;
    }
    return false;
}

std::string collapseRepeatedPunctuation(std::string_view text)
{
    std::string_view t = core::trimSpace(text);
    if (t.empty() || !needsPunctuationCollapse(t))
        return std::string(t);
    std::string out;
    out.reserve(t.size());
    char32_t previous = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t width = 0;
        char32_t r = core::utf8::decode(t.substr(i), width);
        char32_t cls = punctuationClass(r);
        // Runes of class 0 are always kept and end a run: classes 1 1 2 1 keep 1 2 1, while 1 0 1
        // stays whole.
        if (cls == 0 || cls != previous)
            out.append(t.substr(i, width));
        previous = cls;
        i += width;
    }
    return std::string(core::trimSpace(out));
}

} // namespace ui
