#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text/TextStyle.h"

namespace toolkit {

// Line breaking, truncation and cursor geometry for the widgets' text, on
// top of the text painter's cached measurements. Offsets are byte offsets
// into the UTF-8 text; they always fall on character cluster boundaries.

// Width of a text in units (0 for an empty text).
float textWidth(std::string_view text, float size, const TextStyle& style);
// The height of one line of text.
float lineHeight(float size, const TextStyle& style);

// One visual line: the bytes [start, end) of the text, without the "\n"
// that ended it.
struct TextLine {
    size_t start = 0;
    size_t end = 0;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Breaks a text into lines no wider than maxWidth: "\n" always breaks; other
// breaks fall where the Unicode line-breaking rules allow one (between words,
// between Chinese or Japanese characters), and a word wider than a line is
// cut between characters. Spaces at the end of a line hang past the width.
// maxWidth <= 0 breaks at "\n" only.
std::vector<TextLine> wrapTextLines(std::string_view text, float maxWidth, float size, const TextStyle& style);

// The text cut to fit maxWidth with "…" at the end; unchanged when it fits.
// Cuts fall between characters; when not even "…" fits the result is empty.
std::string ellipsize(std::string_view text, float maxWidth, float size, const TextStyle& style);

// Every character-cluster boundary of the text, from 0 to text.size().
std::vector<size_t> clusterBoundaries(std::string_view text);
// The cluster boundary before / after `offset` (clamped to the text).
size_t previousCluster(std::string_view text, size_t offset);
size_t nextCluster(std::string_view text, size_t offset);
// The start of the word at or before `offset` / the end of the word at or
// after it (Control+Left, Control+Right, double-click).
size_t previousWordStart(std::string_view text, size_t offset);
size_t nextWordEnd(std::string_view text, size_t offset);

// The cluster boundary of a one-line text closest to x units from its start.
size_t offsetAtX(std::string_view line, float x, float size, const TextStyle& style);

} // namespace toolkit
