#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"

// Recognisers send overlapping, growing and revised snapshots of the same
// speech, and subtitles must show each word once. These functions compare,
// merge, cut and join recognised texts. They keep no state, take no locks
// and run on any thread; they are linear in the text (the suffix-prefix
// search is quadratic in the shorter normalised form), so callers pass
// bounded windows.
//
// A character is a Unicode code point; lengths and positions count
// characters unless bytes are said. A tail result is std::nullopt for "not
// ok"; an ok answer may carry an empty tail where the function says so.
namespace textfix {

// The characters of a text that survive a normalisation, lower-cased, with
// for each the index just after it in the character list of the text.
struct NormalizedForm {
    std::u32string chars;
    std::vector<std::size_t> ends;
};

// White space and symbols dropped; the sentence marks "，。！？,.!?" kept,
// like letters, digits, marks and all other punctuation.
NormalizedForm normalizeForASRDiff(std::string_view text);
// White space, punctuation and symbols dropped.
NormalizedForm normalizeForASRLenientDiff(std::string_view text);
// The text without punctuation, white space and symbols; case unchanged.
std::string stripPunctAndSpace(std::string_view text);

// Length of the common prefix of the normalizeForASRDiff forms of the two
// trimmed texts; 0 when either is empty.
std::size_t computeNormalizedSharedPrefixLen(std::string_view a, std::string_view b);

// What `next` adds after `old` when the normalised `old` is a prefix of the
// normalised `next`; ok with an empty tail when the forms are equal.
std::optional<std::string> computeNormalizedForwardTail(std::string_view old, std::string_view next);
// The same on the lenient forms.
std::optional<std::string> computeLenientForwardTail(std::string_view old, std::string_view next);
// What follows in `next` after the longest end of `old` (at least
// minOverlap normalised characters, or the shorter form's whole length)
// with which `next` begins; ok with an empty tail when that is all of `next`.
std::optional<std::string> computeNormalizedSuffixPrefixTail(std::string_view old, std::string_view next, int minOverlap);
// The new part of a snapshot relative to an earlier text. An ok answer
// always carries a non-empty tail.
std::optional<std::string> computeSnapshotAppend(std::string_view old, std::string_view next);

// Whether `next` continues `previous`, ignoring punctuation, spaces and
// symbols; false when `previous` has nothing else.
bool extendsLiveIgnoringPunct(std::string_view previous, std::string_view next);

// Whether a snapshot only repeats committed text: the end of the committed
// tail or the start of the last segment.
bool isStaleRepeatOfCommitted(std::string_view snapshot, std::string_view committedTail, std::string_view lastSegment);

// Characters up to and including the last usable cut mark of `text`, or 0
// when there is none or that count is below `minimum`. "," and "." cut only
// at the end or before white space; with clause marks allowed also ":" there,
// and "、" and "：" anywhere.
std::size_t lastClauseCutRunes(std::string_view text, int minimum, bool clauseMarksAllowed);

// The last about n characters of the trimmed text, cut after a sentence or
// clause mark where possible (the window may grow by up to a third), else
// after a space, else exactly the last n characters. This is what "the
// n-character window" of a text means throughout the program.
std::string trimTrailingTextWindowPreferBoundary(std::string_view text, int n);

// The windows of the recognised text: what stays committed, and what
// translation reads of it.
inline constexpr int committedTextWindow = 4800;
inline constexpr int translationTextWindow = 1200;

// Two clauses of one speech as recognition commits them, one after the
// other: one space goes between them where the text before ends in a letter,
// digit or closing punctuation of a script written with spaces, the text
// after begins with a letter or digit of one, and neither has a space there.
// Chinese, Japanese and Thai joints stay as they are; nothing is trimmed.
std::string joinClauses(std::string_view before, std::string_view after);

// The two trimmed pieces joined, with one space where the scripts need it.
std::string JoinRecognizedChunk(std::string_view left, std::string_view right);
// The same join in place: `text` (already trimmed, as every join's result
// is) grows by the trimmed piece, so joining many pieces stays linear.
void appendRecognizedChunk(std::string& text, std::string_view piece);
// Whether a space belongs between character a and character b (0 = absent).
bool needsRecognizedChunkSpace(char32_t a, char32_t b);
// The piece joined to the text, then the n-character window.
std::string appendRecognizedTextBounded(std::string_view text, std::string_view piece, int n);

// Whether a new audience commit only repeats or slightly grows the previous
// one, given the time since the previous commit.
bool shouldSuppressRapidAudienceCommit(std::string_view previous, std::string_view next, core::Duration sincePrevious);

} // namespace textfix
