#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace asr {

// Many spellings of one value (language names, codes, locales).
using AliasTable = std::map<std::string, std::string, std::less<>>;

// Rows of (value, its spellings).
AliasTable aliasTable(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> rows);

// The value for a language name or code as an operator or a service wrote
// it: mis-decoded text repaired, trimmed and lower-cased first; `fallback`
// for anything not in the table.
std::string lookupLanguageAlias(const AliasTable& table, std::string_view text, std::string_view fallback);

} // namespace asr
