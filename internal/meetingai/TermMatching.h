#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/meetingai/TermRecords.h"

// Picks, for one sentence, the terms and words that occur in it: longest
// first, never two on the same characters, whole Latin words only (a term
// that begins or ends with a Latin letter or digit matches only at word
// boundaries), ignoring case, in sentence order and capped. Pure; any thread.
namespace meetingai {

// The language key used by all matchers: the short language code, else the
// trimmed lower-cased text.
std::string LangKey(std::string_view language);

// The pairs of the given scene (or general ones) and language pair whose
// source occurs in the sentence, trimmed, at most `limit` (20 when 0 or
// less). A scene pair beats a general pair with the same source; among pairs
// of one kind the later one wins.
std::vector<TermPair> MatchSentenceTerms(const std::vector<TermPair>& pairs, std::int64_t sceneID, std::string_view sourceLang,
    std::string_view targetLang, int limit, std::string_view sentence);

// The words that occur in the sentence, trimmed, without blanks and
// case-insensitive repeats (the first form kept), at most `limit` (20 when 0
// or less).
std::vector<std::string> MatchSentenceWords(const std::vector<std::string>& words, std::string_view sentence, int limit);

// The recognition terms of a scene (when sceneID is not 0), then the general
// ones, for one language; a term is added once whatever its case (so a scene
// term wins). A limit of 0 or less means no limit.
std::vector<std::string> RecognitionTerms(const std::vector<ASRTerm>& terms, std::int64_t sceneID, std::string_view language, int limit);

// The indexes of the items found in the sentence (longest claim first, then
// ordered by position), at most `limit`.
std::vector<std::size_t> matchOrder(const std::vector<std::string_view>& items, std::string_view sentence, std::size_t limit);

// The first byte position at which `item` occurs in `sentence` (both lower
// case) at word boundaries and on no claimed byte; npos when none.
std::size_t findUnclaimed(std::string_view sentence, std::string_view item, const std::vector<bool>& claimed);

} // namespace meetingai
