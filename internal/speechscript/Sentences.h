#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where a script's text is cut into sentences: at a sentence mark (and the
// closing marks after it), or at a full stop before a space and a capital
// that does not end an abbreviation or an initial. Worked out over the
// UTF-8 text where it lies, so counting the sentences of a paragraph of
// any length costs one pass and no copy. Pure functions, safe from any
// thread.
namespace speechscript {

// The sentences of a text: trimmed, in order, none empty.
std::vector<std::string> splitSentences(std::string_view text);

// How many sentences splitSentences finds in `text`, counted no further
// than one past `limit`.
std::size_t countSentences(std::string_view text, std::size_t limit);

// Whether a word before a full stop is an abbreviation or an initial.
bool isAbbrev(std::u32string_view word);

// The trailing run of non-space characters ("" when `chars` ends in space).
std::u32string_view lastWord(std::u32string_view chars);

} // namespace speechscript
