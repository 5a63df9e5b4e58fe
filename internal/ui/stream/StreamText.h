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

// How the cues of the previous list moved when a new list begins
// elsewhere: the display is handed the newest cues of a meeting, so with
// every new cue the oldest leaves the front.
struct CueListShift {
    // Cues that left the front, and cues that came in front (one of the two
    // is 0).
    std::size_t dropped = 0;
    std::vector<std::string> added;
    // The joined text that left the front (those cues and the space after
    // them), or that came in front.
    std::string droppedText;
    std::string addedText;

    bool none() const { return dropped == 0 && added.empty(); }
};

// Where the cues of `before` are found in `after` when `after` begins
// elsewhere: leading cues of `before` dropped, or cues added in front of
// it. The smallest such move after which the rest goes on as before for as
// long as both lists last wins; when something inside changed as well, the
// move with the longest run of equal cues. Nothing when the two begin alike
// or no cue of one begins the other.
struct CueAlignment {
    std::size_t dropped = 0, added = 0;
};
CueAlignment alignCueLists(const std::vector<std::string>& before, const std::vector<std::string>& after);

// The locked cues joined into one text, with the end of each cue in
// characters and bytes, rebuilt only from the first cue that changed; when
// the new list begins elsewhere (cues left or came in front), the joined
// text of the cues that stay is moved, not rebuilt.
class CueFlatIndex {
public:
    // Stores `cues` and returns the joined text; `shift`, when given,
    // receives how the previous cues moved.
    const std::string& setCueTexts(std::vector<std::string> cues, CueListShift* shift = nullptr);
    void clear();

    const std::vector<std::string>& cues() const { return m_cues; }
    const std::string& flat() const { return m_flat; }
    const std::vector<int>& ends() const { return m_ends; }
    const std::vector<std::size_t>& bytes() const { return m_bytes; }

    // The cues that make up the first `count` characters of the joined text.
    std::vector<std::string> truncateCues(int count) const;

private:
    void dropFront(std::size_t count, CueListShift* shift);
    void addFront(std::vector<std::string> head, CueListShift* shift);

    std::vector<std::string> m_cues;
    std::string m_flat;
    std::vector<int> m_ends;
    std::vector<std::size_t> m_bytes;
};

} // namespace ui
