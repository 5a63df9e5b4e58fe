#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Turns one provider result for one target language into the text that is
// shown, spoken and remembered, or into the empty text (no usable
// translation): meta replies, untranslated pieces of the source and stray
// scripts are removed. Pure; any thread.
namespace translate {

// The script kind of a character: "han", "hiragana", "katakana", "hangul",
// "thai", "arabic", "cyrillic", "devanagari", "myanmar", "khmer", "latin",
// or "" for everything else (digits, punctuation, spaces, other scripts).
std::string_view scriptKindForRune(char32_t r);

// The kinds a language writes with, by its language code; none for an
// unknown language.
std::vector<std::string_view> languageScriptKinds(std::string_view language);
// The kinds of a source language whose leftovers count as untranslated: its
// kinds without "latin".
std::vector<std::string_view> sourceLeakScriptKinds(std::string_view language);
// The kinds a target language's text may hold; {latin} when unknown.
std::vector<std::string_view> targetExpectedScriptKinds(std::string_view language);

// A reply about the task (asking for the text, offering to translate, ...)
// instead of a translation.
bool looksLikeMetaResponse(std::string_view text);

// The cleaned translation, empty when it must be dropped.
std::string sanitizeTranslatedOutput(std::string_view sourceLanguage, std::string_view targetLanguage,
    std::string_view sourceText, std::string_view translation);

// Whether source fragments are stripped for this pair of language codes:
// both known and not both Chinese or Cantonese.
bool shouldStripSourceFragments(std::string_view sourceCode, std::string_view targetCode);
// The runs of at least 2 characters of one kind in the trimmed source text,
// without repeats, in order.
std::vector<std::string> extractScriptFragments(std::string_view sourceText, std::string_view kind);
// Every occurrence of the fragment that stands apart from letters and digits
// replaced by one space.
std::string replaceStandaloneFragment(std::string_view text, std::string_view fragment);
// Whether the byte span [start, end) stands apart from letters and digits.
bool fragmentHasSafeBoundaries(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t end);
// The trimmed text without the characters of scripts the target does not
// use; Latin always stays (names, brands, abbreviations).
std::string filterByTargetScriptWhitelist(std::string_view text, std::string_view targetLanguage);

// sanitizeTranslatedOutput followed by the sensitive-word filter with the
// given list; what a subtitle window shows of a successful result.
std::string cleanTranslationForDisplay(std::string_view sourceLanguage, std::string_view targetLanguage,
    std::string_view sourceText, std::string_view translation, const std::vector<std::string>& sensitiveWords);

} // namespace translate
