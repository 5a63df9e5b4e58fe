#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The small text rules every script reader shares: joining lines, sentence
// ends, telling a text's language and recognising header rows. Pure
// functions, safe from any thread.
namespace speechscript {

// The lines of one language joined: without a separator for Chinese,
// Japanese and Cantonese, with one space otherwise.
std::string JoinText(const std::vector<std::string>& lines, std::string_view lang);
// `text` made JoinText({ text, line }, lang) in place.
void appendJoined(std::string& text, std::string_view line, std::string_view lang);

// `text` trimmed, with the language's sentence-end mark added when it ends
// without a sentence, closing or clause mark.
std::string WithSentenceEnd(std::string_view text, std::string_view lang);

// The dominant language of the texts, or "" when they hold no letters (or
// once `stop` is requested).
std::string detectLang(const std::vector<std::string>& texts, const std::stop_token& stop = {});

// The language a header cell names, or "".
std::string headerLang(std::string_view cell);

// Whether a header cell heads a column of notes rather than of speech.
bool isNoteHeader(std::string_view cell);

// Whether a table row is a header row.
bool looksLikeHeader(const std::vector<std::string>& cells);

// A Unicode letter at or below U+024F (Latin, Latin-1, Latin Extended-A/B).
bool isLatinLetter(char32_t r);

} // namespace speechscript
