#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// Fixed sets that steer the post-processing of recognised text and the choice
// of the Azure engine. They are constant-initialised, so they can be read
// from any thread, even from other static initialisers.
namespace asr {

// A fixed set with a membership test and nothing else. Text members match
// the whole looked-up text, never a part of it.
template<class T, std::size_t N>
struct FixedSet {
    std::array<T, N> members;

    constexpr bool contains(const T& v) const { return std::find(members.begin(), members.end(), v) != members.end(); }
    constexpr std::size_t size() const { return N; }
};

// Language keys (as normalizedLangKey gives them) that the DashScope engines
// recognise themselves; any other language with an Azure locale needs Azure.
extern const FixedSet<std::string_view, 13> nonAzureASRLanguages;

// English hesitation words, lower case. They are removed even from inside
// longer text.
extern const FixedSet<std::string_view, 9> asrHesitationFillers;

// Interjections (English, Japanese, Korean), lower case where the script has
// case. They only matter when a whole text is made of fillers.
extern const FixedSet<std::string_view, 23> asrInterjectionFillers;

// The marks the DashScope punctuation cut-off counts. The ASCII period is one
// of them, so a decimal point counts too.
extern const FixedSet<char32_t, 14> cutoffPunctuationRunes;

} // namespace asr
