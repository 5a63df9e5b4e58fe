#pragma once

#include <span>
#include <string_view>

// The read-only tables the script rules share.
namespace speechscript {

struct Initial {
    char32_t rune;
    std::string_view lang;
};
// Characters that stand for a language. Table A serves speaker notes, cue
// labels and the template; speaker notes consult table B after it.
std::span<const Initial> initialsA();
std::span<const Initial> initialsB();

// The 11 labels whose languages are written in Latin letters.
std::span<const std::string_view> latinScriptLangs();
bool isLatinScriptLang(std::string_view lang);

struct HeaderLang {
    std::string_view lang;
    std::span<const std::string_view> keywords;
};
// Searched in order: the first row with a keyword inside a cell names its
// language, so "粤语" wins over "中文" and "malay" over "lao".
std::span<const HeaderLang> headerLangTable();

// A row containing one of these in any cell is a header row.
std::span<const std::string_view> headerKeywords();

// A short header cell containing one of these heads a note column.
std::span<const std::string_view> noteKeywords();

} // namespace speechscript
