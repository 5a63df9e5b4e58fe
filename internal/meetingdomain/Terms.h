#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/meetingdomain/Domain.h"

// Typed term lists turned into clean terms, term groups as text and back,
// and the recognition terms a domain gives a language. Pure functions.
namespace meetingdomain {

// Whether two language labels name one language.
using SameLanguageFn = std::function<bool(std::string_view, std::string_view)>;

// Whether `a` and `b` name one language by `same`; without `same`, whether
// they are the same text but for surrounding white space.
bool sameByTest(const SameLanguageFn& same, std::string_view a, std::string_view b);

// Most terms a scene keeps per language.
inline constexpr std::size_t MaxTermsPerLanguage = 40;
// Most characters of a scene description.
inline constexpr std::size_t MaxDescriptionRunes = 200;

// A term without list marks, numbering, brackets and quotes; "" for none.
std::string cleanTerm(std::string_view term);
// An ASCII term of at most 10 words, or any other term of at most 30
// characters.
bool validTermText(std::string_view term);

// The terms of a text split at line breaks and list separators; fields that
// end with a colon are labels and skipped. No de-duplication here.
std::vector<std::string> ParseTerms(std::string_view text);
// Groups headed by lines such as "【英语】" or "[English]"; lines before the
// first heading form a group without language; groups without terms vanish.
std::vector<TermGroup> ParseTermGroups(std::string_view text);
// The text ParseTermGroups reads back: each group's heading (when it has a
// language) and its terms, one per line.
std::string FormatTermGroups(const std::vector<TermGroup>& groups);

// The description collapsed and cut to 200 characters; groups merged by
// trimmed language, terms cleaned, de-duplicated, checked and capped at 40
// per language; empty groups dropped.
CustomScene NewCustomScene(std::string_view description, const std::vector<TermGroup>& groups);
// The base groups with the extra terms added to the group of the same
// language (or a new group), then cleaned as NewCustomScene does.
std::vector<TermGroup> MergeTermGroups(const std::vector<TermGroup>& base, const std::vector<TermGroup>& extra,
    const SameLanguageFn& same = {});

// The domain's terms for a language: its built-in recognition terms when the
// language is 中文 or 粤语, then every term group of no language or that
// language. Without a test, two trimmed labels that are equal name one
// language.
std::vector<std::string> RecognitionTermsFor(const Domain& domain, std::string_view language,
    const SameLanguageFn& same = {});

// The first list, then the second, each entry trimmed; blanks and exact
// repeats dropped, the first occurrence kept.
std::vector<std::string> MergeHotwords(const std::vector<std::string>& first, const std::vector<std::string>& second);

} // namespace meetingdomain
