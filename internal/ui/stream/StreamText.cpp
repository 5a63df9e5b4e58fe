#include "internal/ui/stream/StreamText.h"

#include <algorithm>

#include "internal/textfix/TextAccumulation.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace ui {

namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;
constexpr std::string_view kZeroWidthSpaceUtf8 = "\xE2\x80\x8B";

std::string withoutZeroWidthSpace(std::string_view s)
{
    if (s.find(kZeroWidthSpaceUtf8) == std::string_view::npos)
        return std::string(s);
    return core::replaceAll(s, kZeroWidthSpaceUtf8, "");
}

} // namespace

bool streamingDisplayTextNormalized(std::string_view text)
{
    if (text.empty())
        return false;
    bool prevSpace = true; // forbids a leading space
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // Most text is ASCII: no decoding for it.
            if (b == ' ') {
                if (prevSpace)
                    return false;
                prevSpace = true;
            } else if (b >= 0x09 && b <= 0x0D) {
                return false;
            } else {
                prevSpace = false;
            }
            ++i;
            continue;
        }
        std::size_t w;
        char32_t r = core::utf8::decode(text.substr(i), w);
        i += w;
        if (r == kZeroWidthSpace || core::isSpace(r))
            return false;
        prevSpace = false;
    }
    return !prevSpace;
}

std::string normalizeStreamingDisplayText(std::string_view text)
{
    if (streamingDisplayTextNormalized(text))
        return std::string(text);
    std::string s = withoutZeroWidthSpace(text);
    std::string_view t = core::trimSpace(s);
    if (t.empty())
        return {};
    // Line breaks are white space too, so collapsing the runs of white space
    // turns every "\r\n", "\r" and "\n" into one space.
    return core::collapseSpaces(t);
}

std::string trimRevealPart(std::string_view text)
{
    std::string s = withoutZeroWidthSpace(text);
    return std::string(core::trimSpace(s));
}

int seenPrefixRuneCount(std::string_view text, std::string_view seen)
{
    int count = 0, matched = 0;
    std::size_t i = 0, j = 0;
    while (i < text.size()) {
        std::size_t w;
        char32_t r = core::utf8::decode(text.substr(i), w);
        i += w;
        ++count;
        if (core::isSpace(r))
            continue;
        char32_t s = 0;
        std::size_t sw = 0;
        while (j < seen.size()) {
            s = core::utf8::decode(seen.substr(j), sw);
            if (!core::isSpace(s))
                break;
            j += sw;
        }
        if (j >= seen.size() || s != r)
            break;
        j += sw;
        matched = count;
    }
    return matched;
}

double revealRateFor(int remaining, int total, bool scrolling, bool cjk)
{
    const double base = cjk ? 7 : 14;
    double rate = 2 * base;
    if (remaining > 40)
        rate = std::max(rate, remaining / 3.0);
    if (total > 120)
        rate *= 0.72;
    else if (total > 70)
        rate *= 0.86;
    rate = std::max(rate, base);
    rate = std::min(rate, remaining > 200 ? 45.0 : 30.0);
    if (scrolling)
        rate = std::min(rate, cjk ? 5.0 : 10.0);
    return rate;
}

const std::string& CueFlatIndex::setCueTexts(std::vector<std::string> cues)
{
    std::size_t i = 0;
    while (i < cues.size() && i < m_cues.size() && i < m_ends.size() && cues[i] == m_cues[i])
        ++i;
    std::size_t keptBytes = i > 0 ? m_bytes[i - 1] : 0;
    int chars = i > 0 ? m_ends[i - 1] : 0;
    m_ends.resize(i);
    m_bytes.resize(i);
    m_flat.resize(keptBytes);
    for (std::size_t k = i; k < cues.size(); ++k) {
        const std::string& cue = cues[k];
        if (!m_flat.empty() && !cue.empty()) {
            std::size_t wl, wf;
            char32_t last = core::utf8::decodeLast(m_flat, wl);
            char32_t first = core::utf8::decode(cue, wf);
            if (textfix::needsRecognizedChunkSpace(last, first)) {
                m_flat += ' ';
                ++chars;
            }
        }
        m_flat += cue;
        chars += int(core::utf8::runeCount(cue));
        m_ends.push_back(chars);
        m_bytes.push_back(m_flat.size());
    }
    m_cues = std::move(cues);
    return m_flat;
}

void CueFlatIndex::clear()
{
    m_cues.clear();
    m_flat.clear();
    m_ends.clear();
    m_bytes.clear();
}

std::vector<std::string> CueFlatIndex::truncateCues(int count) const
{
    if (count <= 0)
        return {};
    auto it = std::upper_bound(m_ends.begin(), m_ends.end(), count);
    if (it == m_ends.end())
        return m_cues;
    std::size_t i = std::size_t(it - m_ends.begin());
    int prev = i > 0 ? m_ends[i - 1] : 0;
    std::vector<std::string> out(m_cues.begin(), m_cues.begin() + std::ptrdiff_t(i));
    if (count == prev)
        return out;
    int cueChars = int(core::utf8::runeCount(m_cues[i]));
    int sep = std::max(0, m_ends[i] - prev - cueChars);
    int rest = count - prev - sep;
    if (rest > 0)
        out.emplace_back(core::utf8::firstRunes(m_cues[i], std::size_t(rest)));
    return out;
}

} // namespace ui
