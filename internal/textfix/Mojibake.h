#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textfix {

// Undoes a wrong reading of UTF-8 text as Latin-1, Windows-1252 or GB18030
// when the repaired text is clearly better, else returns the text unchanged.
std::string FixMojibake(std::string_view text);

// The texts the wrong reading may have come from, in the order Latin-1,
// Windows-1252, GB18030; each present only when its bytes are valid UTF-8.
std::vector<std::string> mojibakeCandidates(std::string_view text);

// How garbled a text looks: replacement characters, control characters, the
// accented Latin letters and ideographs that mis-decoded UTF-8 turns into.
int mojibakeScore(std::string_view text);

// How much readable script a text holds: CJK, Thai, kana and Hangul count
// three, other letters and decimal digits one.
int readableScore(std::string_view text);

} // namespace textfix
