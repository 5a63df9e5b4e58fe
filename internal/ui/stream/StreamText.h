#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text rules of the streaming subtitle display that need no fonts: input
// normalisation, the flat index of locked cues, the typewriter's seen prefix
// and its rate. Counts are in code points.
namespace ui {

// Not empty, no U+200B, no white space at either end, and only single U+0020
// spaces between other characters.
bool streamingDisplayTextNormalized(std::string_view text);
// U+200B removed, line breaks and runs of white space made single spaces,
// trimmed.
std::string normalizeStreamingDisplayText(std::string_view text);

// U+200B removed and trimmed.
std::string trimRevealPart(std::string_view text);

// How many leading characters of `text` were already seen, white space being
// ignored on both sides (white space after the last match not counted).
int seenPrefixRuneCount(std::string_view text, std::string_view seen);

// Characters per second for the typewriter.
double revealRateFor(int remaining, int total, bool scrolling, bool cjk);

// The locked cues joined into one text, with the end of each cue in
// characters and bytes, rebuilt only from the first cue that changed.
class CueFlatIndex {
public:
    // Stores `cues` and returns the joined text.
    const std::string& setCueTexts(std::vector<std::string> cues);
    void clear();

    const std::vector<std::string>& cues() const { return m_cues; }
    const std::string& flat() const { return m_flat; }
    const std::vector<int>& ends() const { return m_ends; }
    const std::vector<std::size_t>& bytes() const { return m_bytes; }

    // The cues that make up the first `count` characters of the joined text.
    std::vector<std::string> truncateCues(int count) const;

private:
    std::vector<std::string> m_cues;
    std::string m_flat;
    std::vector<int> m_ends;
    std::vector<std::size_t> m_bytes;
};

} // namespace ui
