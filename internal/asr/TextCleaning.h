#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cleaning of a recognised text before it is shown or committed: white space
// and mojibake, hesitation words and filler characters. Pure; any thread.
namespace asr {

// A run of characters that are not clause punctuation (`text`), followed by
// the run of clause punctuation right after it (`punct`).
struct ASRClause {
    std::string text;
    std::string punct;

    bool operator==(const ASRClause&) const = default;
};

// White space and the marks "，,。.!！？?；;：:、…~～".
bool isASRClausePunct(char32_t r);

// Trimmed and repaired (FixMojibake); line breaks and runs of white space
// become single spaces. May be empty.
std::string normalizeASRRecognizedText(std::string_view text);

// The text without filler clauses and inner filler characters; empty when it
// was only fillers; a text of only punctuation comes back unchanged.
std::string stripASRFillers(std::string_view text);

// Whether a result source names a partial commit.
bool isASRPartialCommitSource(std::string_view source);

// The clauses of a text in order. In space-separated languages every word is
// a clause of its own; a text that starts with punctuation gives a first
// clause with an empty text.
std::vector<ASRClause> splitASRClauses(std::string_view text);

// A hesitation word, an interjection, or a clause made only of filler
// characters (the empty clause included).
bool isASRSentenceFillerClause(std::string_view clause);

// The clause without 嗯 and without 呃, except 呃 in 呃逆 and 打呃.
std::string removeASRInnerFillerRunes(std::string_view clause);

} // namespace asr
